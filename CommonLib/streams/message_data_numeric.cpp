/*
 * Turns stored values into the text that ToString puts after the type prefix. Narrower integers
 * arrive already widened to 64 bits by the header's value_text, so one signed and one unsigned
 * overload serve every integer width.
 */
#include "CommonLib/streams/message_data_numeric.h"

#include "CommonLib/text/hex_text.h"
#include "CommonLib/text/number_text.h"

namespace io {
namespace message {

namespace detail {

std::string numeric_text(int64_t value) {
    return util::to_string(value);
}
std::string numeric_text(uint64_t value) {
    return util::to_string(value);
}
std::string numeric_text(float value) {
    return util::to_string_fixed(value, 6);
}
std::string numeric_text(double value) {
    return util::to_string_fixed(value, 14);
}
std::string numeric_text(bool value) {
    return value ? "true" : "false";
}

}  // namespace detail

// Hides the inherited decimal form, because ToString calls value_text through Derived.
std::string Time::value_text(uint64_t value) {
    return util::to_hex<uint64_t>(value);
}

}  // namespace message
}  // namespace io
