#include "CommonLib/text/log_name_packing.h"

#include <string>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/integer_parsing.h"
#include "CommonLib/text/number_text.h"

namespace util {
namespace {

// The escaped bytes in the order of their codes 'A' to 'I'.
constexpr char kEscaped[] = ",-+@&{}'\"";

}  // namespace

std::string pack_log_name(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '_') {
            out += "__";
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            out += "_X";
            out += char_to_hex4(c);
        } else if (const char* at = std::char_traits<char>::find(kEscaped, sizeof kEscaped - 1, c)) {
            out += '_';
            out += static_cast<char>('A' + (at - kEscaped));
        } else {
            out += c;
        }
    }
    return out;
}

std::string unpack_log_name(const std::string& packed) {
    std::string out;
    out.reserve(packed.size());
    for (size_t i = 0; i < packed.size(); ++i) {
        const char c = packed[i];
        if (c != '_') {
            out += c;
            continue;
        }
        if (i + 1 >= packed.size()) {
            throw exc::runtime_exc_t("Failed to unpack log name string: Unexpected end of sequence");
        }
        const char code = packed[++i];
        if (code >= 'A' && code <= 'I') {
            out += kEscaped[code - 'A'];
        } else if (code == '_') {
            out += '_';
        } else if (code == 'X') {
            if (packed.size() - (i + 1) < 4) {
                throw exc::runtime_exc_t("Failed to unpack log char value: Unexpected end of sequence");
            }
            const long value = str_to_long(packed.substr(i + 1, 4), 16);
            out += static_cast<char>(static_cast<unsigned char>(value & 0xFF));
            i += 4;
        } else {
            throw exc::runtime_exc_t("Failed to unpack log name string: Incorrect sequence: [%1].",
                                     std::string(1, code));
        }
    }
    return out;
}

}  // namespace util
