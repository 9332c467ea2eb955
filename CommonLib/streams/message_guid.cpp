/*
 * Moves a GUID between its object and its 16 wire bytes, over a serialization stream or a device
 * stream. Both routes use the same guid conversions and a stack buffer, so the bytes do not depend
 * on the kind of stream.
 */
#include "CommonLib/streams/message_guid.h"

#include <boost/make_shared.hpp>

#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/streams/serialization_stream.h"

namespace io {
namespace message {

boost::shared_ptr<Guid> Guid::Create() {
    return boost::make_shared<Guid>();
}

boost::shared_ptr<Guid> Guid::Create(const guid::guid_t& value) {
    return boost::make_shared<Guid>(value);
}

void Guid::Write(CSerializationStream& stream) const {
    unsigned char bytes[16];
    value_.ToBytesChecked(bytes, sizeof bytes);
    stream.Write(bytes, sizeof bytes);
}

void Guid::Read(CSerializationStream& stream) {
    unsigned char bytes[16];
    stream.Read(bytes, sizeof bytes);
    // Assigned last, so a read that throws leaves the old value in place.
    value_ = guid::guid_t::FromBytes(bytes, sizeof bytes);
}

void Guid::Write(io_dev_redirector_t& stream) const {
    unsigned char bytes[16];
    // The buffer length must stay equal to what GetSize reports, 16.
    value_.ToBytesChecked(bytes, sizeof bytes);
    write_exact(stream, bytes, sizeof bytes);
}

void Guid::Read(io_dev_redirector_t& stream) {
    unsigned char bytes[16];
    read_exact(stream, bytes, sizeof bytes);
    value_ = guid::guid_t::FromBytes(bytes, sizeof bytes);
}

std::string Guid::ToString() const {
    return "(Guid) " + value_.ToAString();
}

}  // namespace message
}  // namespace io
