#include "CommonLib/errors/from_text.h"

#include "CommonLib/errors/range_cast.h"
#include "CommonLib/text/guid.h"
#include "CommonLib/text/hex_text.h"
#include "CommonLib/text/integer_parsing.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/text/string_ops.h"

namespace {

// The full value is range-tested before any narrowing: a configuration value of 4294967297
// must fail, not turn into 1.
unsigned int read_unsigned_int(const std::string& text) {
    return range_cast<unsigned int>(util::str_to_ulong(text));
}

}  // namespace

template <>
void from_text<bool>(const std::string& text, bool& out) {
    out = util::parse_bool(text);
}

template <>
void from_text<short>(const std::string& text, short& out) {
    out = range_cast<short>(util::str_to_int(text));
}

template <>
void from_text<int>(const std::string& text, int& out) {
    out = util::str_to_int(text);
}

template <>
void from_text<long>(const std::string& text, long& out) {
    out = util::str_to_llong(text, 10);
}

template <>
void from_text<unsigned char>(const std::string& text, unsigned char& out) {
    out = range_cast<unsigned char>(read_unsigned_int(text));
}

template <>
void from_text<unsigned short>(const std::string& text, unsigned short& out) {
    out = range_cast<unsigned short>(read_unsigned_int(text));
}

template <>
void from_text<unsigned int>(const std::string& text, unsigned int& out) {
    out = read_unsigned_int(text);
}

template <>
void from_text<unsigned long>(const std::string& text, unsigned long& out) {
    out = util::from_string<unsigned long long>(text);
}

template <>
void from_text<float>(const std::string& text, float& out) {
    out = range_cast<float>(util::from_string<float>(text));
}

template <>
void from_text<double>(const std::string& text, double& out) {
    out = range_cast<double>(util::from_string<double>(text));
}

template <>
void from_text<guid::guid_t>(const std::string& text, guid::guid_t& out) {
    out = guid::guid_t(text);
}

template <>
void from_text<boost::shared_ptr<cnt::array_t<char>>>(const std::string& text,
                                                      boost::shared_ptr<cnt::array_t<char>>& out) {
    out = util::hex_to_bytes(text);
}
