/*
 * An exception that keeps its type when copied or rethrown through its base, and is serialised as
 * the base form plus an empty blob.
 */
#include "mtl/utility/mtl_protocol_exc.h"

#include "CommonLib/streams/buf_reader.h"
#include "CommonLib/streams/buf_writer.h"

namespace mtl {
namespace utility {

CMtlProtocolExc::CMtlProtocolExc() = default;

CMtlProtocolExc::CMtlProtocolExc(const std::string& message) {
    add_message(message);
}

CMtlProtocolExc::~CMtlProtocolExc() = default;

boost::shared_ptr<exc::exc_base_t> CMtlProtocolExc::clone() const {
    return boost::shared_ptr<exc::exc_base_t>(new CMtlProtocolExc(*this));
}

void CMtlProtocolExc::raise() const {
    throw CMtlProtocolExc(*this);
}

void CMtlProtocolExc::serialize(cnt::CBufWriter& writer) const {
    exc::exc_base_t::serialize(writer);
    writer.WriteBinary(0, nullptr);  // the extension blob: nothing of its own
}

void CMtlProtocolExc::deserialize(CBufReader& reader) {
    exc::exc_base_t::deserialize(reader);
    uint64_t count = 0;
    // Moves the reader past the blob; it must follow the base form, in serialize's order, or later
    // reads would be out of step.
    reader.ReadBinary(count);  // nothing to read from it
}

}  // namespace utility
}  // namespace mtl
