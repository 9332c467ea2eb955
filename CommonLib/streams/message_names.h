// The display names of message classes and of the field ids of generic messages, for
// diagnostics and error texts; nothing in the message layer depends on them otherwise:
//
//   io::message::GetMessageClassName(106);         // "NAS Proxy message"
//   io::message::GetMessageFieldName(0x09540001);  // "MessageId"
//
// A field id is a group number in its high 16 bits and an index from 1 within the group in its
// low 16 bits (groups 0x0954, 0x0A00, 0x0B00 and 0x0C00).
//
// Thread-safety: both may be called from any thread. The field table is filled once, on the
// first call of GetMessageFieldName, under a critical section; later lookups read it without a
// lock, as it never changes again.
#pragma once

#include <cstdint>
#include <string>

namespace io {
namespace message {

// The class numbers that carry a message implementation.
constexpr uint32_t kGenericMessageClass = 0;
constexpr uint32_t kExceptionMessageClass = 1;

// "Generic message", "Exception message", "NAS ... message" for 100 to 107, and "Unknown
// message class (%1)" with the number in decimal for any other class.
std::string GetMessageClassName(uint32_t message_class);

// The field's name, or "Unknown[0x" + the id as 8 lower-case hex digits + "]".
std::string GetMessageFieldName(uint32_t field_id);

}  // namespace message
}  // namespace io
