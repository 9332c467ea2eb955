// io::message::IMessageData: one typed value of a generic message (generic_message.h). Each of
// the sixteen value classes writes and reads its own wire form, either through the cursor over
// a message header block (serialization_stream.h) or straight on a binary stream, and prints
// itself for diagnostics as "(" + type name + ") " + value:
//
//   boost::shared_ptr<io::message::IMessageData> value = io::message::UInt32::Create(7);
//   value->Write(stream);        // 07 00 00 00
//   value->ToString();           // "(UInt32) 7"
//
// The value classes: message_data_numeric.h (the fixed-size numbers, Boolean and Time),
// message_guid.h, message_strings.h (String, WString) and message_blob.h.
//
// Wire forms are little-endian. Every transfer on a stream is exact: a short one raises the
// exact-transfer errors of exact_transfer.h. Values have no locks: a value shared between
// threads must not change while another reads or transfers it.
#pragma once

#include <cstdint>
#include <string>

#include "CommonLib/streams/io_dev_redirector.h"

namespace io {
namespace message {

class CSerializationStream;

// The type codes of the wire form; 0 and 17 to 255 are not valid.
enum EMessageDataType : uint8_t {
    kBlob = 1,
    kInt8 = 2,
    kUInt8 = 3,
    kInt16 = 4,
    kUInt16 = 5,
    kInt32 = 6,
    kUInt32 = 7,
    kInt64 = 8,
    kUInt64 = 9,
    kFloat32 = 10,
    kFloat64 = 11,
    kString = 12,
    kWString = 13,
    kGuid = 14,
    kBoolean = 15,
    kTime = 16,
};

// The highest valid type code.
constexpr uint8_t kMaxMessageDataType = kTime;

class IMessageData {
public:
    virtual ~IMessageData() = default;
    // The type code (EMessageDataType).
    virtual uint8_t GetType() const = 0;
    // The byte count of the wire form.
    virtual uint32_t GetSize() const = 0;
    // Appends the wire form to a header block / replaces the value by one read from it. Too
    // little room or data raises the cursor's errors.
    virtual void Write(CSerializationStream& stream) const = 0;
    virtual void Read(CSerializationStream& stream) = 0;
    // The same wire form on a binary stream, exactly.
    virtual void Write(io_dev_redirector_t& stream) const = 0;
    virtual void Read(io_dev_redirector_t& stream) = 0;
    // "(" + type name + ") " + the value's text.
    virtual std::string ToString() const = 0;
};

}  // namespace message
}  // namespace io
