#include "mtl/argument_value_escaping.h"

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/text_encoding.h"
#include "CommonLib/text/trimming_and_affixes.h"

namespace mtl {
namespace {

[[noreturn]] void bad_sequence(int point) {
    throw exc::runtime_exc_t("Failed to parse value (at point: " + std::to_string(point) + "): bad sequence");
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

template <typename Narrow>
std::wstring through_utf8(const std::wstring& value, Narrow narrow) {
    return util::utf8_to_wide(narrow(util::wide_to_utf8(value)));
}

}  // namespace

std::string EscapeArgumentValue(const std::string& value) {
    static const char kDigits[] = "0123456789";
    std::string out;
    out.reserve(value.size() * 2);
    for (const char c : value) {
        const unsigned char byte = static_cast<unsigned char>(c);
        switch (byte) {
            case '~':
                out += "~~";
                break;
            case '"':
                out += "~=";
                break;
            case '\'':
                out += "~-";
                break;
            case '\t':
                out += "~t";
                break;
            case '\r':
                out += "~r";
                break;
            case '\n':
                out += "~n";
                break;
            default:
                if (byte < 0x20) {
                    out += "~c";
                    out += kDigits[byte / 10];
                    out += kDigits[byte % 10];
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string UnescapeArgumentValue(const std::string& value) {
    std::string out;
    if (value.empty()) {
        return out;
    }
    out.reserve(value.size());
    const size_t size = value.size();
    for (size_t i = 0; i < size; ++i) {
        if (value[i] != '~') {
            out += value[i];
            continue;
        }
        if (++i == size) {
            bad_sequence(1);
        }
        switch (value[i]) {
            case '-':
                out += '\'';
                break;
            case '=':
                out += '"';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case '~':
                out += '~';
                break;
            case 'c': {
                if (++i == size) {
                    bad_sequence(2);
                }
                if (!is_digit(value[i])) {
                    bad_sequence(7);
                }
                const int tens = value[i] - '0';
                if (++i == size) {
                    bad_sequence(3);
                }
                if (!is_digit(value[i])) {
                    bad_sequence(7);
                }
                const int code = tens * 10 + (value[i] - '0');
                if (code > 31) {
                    bad_sequence(4);
                }
                out += static_cast<char>(code);
                break;
            }
            default:
                bad_sequence(5);
        }
    }
    return out;
}

std::string EscapeArgumentValueLegacy(const std::string& value) {
    // The tilde pass must come first, or it would double the tildes the later passes insert.
    std::string out = util::str_replace_all(value, "~", "~~");
    out = util::str_replace_all(out, "\"", "~=");
    out = util::str_replace_all(out, "'", "~-");
    out = util::str_replace_all(out, "\r", "~r");
    return util::str_replace_all(out, "\n", "~n");
}

std::string UnescapeArgumentValueLegacy(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    const size_t size = value.size();
    for (size_t i = 0; i < size; ++i) {
        if (value[i] != '~') {
            out += value[i];
            continue;
        }
        if (++i == size) {
            bad_sequence(6);
        }
        switch (value[i]) {
            case '-':
                out += '\'';
                break;
            case '=':
                out += '"';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case '~':
                out += '~';
                break;
            default:
                throw exc::runtime_exc_t("Failed to parse MTL argument value.");
        }
    }
    return out;
}

std::wstring EscapeArgumentValue(const std::wstring& value) {
    return through_utf8(value, [](const std::string& text) { return EscapeArgumentValue(text); });
}

std::wstring UnescapeArgumentValue(const std::wstring& value) {
    return through_utf8(value, [](const std::string& text) { return UnescapeArgumentValue(text); });
}

std::wstring EscapeArgumentValueLegacy(const std::wstring& value) {
    return through_utf8(value, [](const std::string& text) { return EscapeArgumentValueLegacy(text); });
}

std::wstring UnescapeArgumentValueLegacy(const std::wstring& value) {
    return through_utf8(value, [](const std::string& text) { return UnescapeArgumentValueLegacy(text); });
}

}  // namespace mtl
