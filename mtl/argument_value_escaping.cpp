/*
 * Escapes argument values with "~" sequences and turns them back, in a full scheme and a legacy
 * one. Both unescape through one shared loop and differ in what they do with a byte it does not
 * know after "~": the full scheme also reads "~t" and "~c" with two digits, the legacy one throws.
 * The wide overloads convert to UTF-8, run the narrow function and convert back.
 */
#include "mtl/argument_value_escaping.h"

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/text_encoding.h"
#include "CommonLib/text/trimming_and_affixes.h"

namespace mtl {
namespace {

// The point tells the failures apart: 1 and 6 are a final "~" in the full and the legacy scheme, 2
// and 3 a value that ends before the first or second digit of "~c", 7 a non-digit there, 4 a code
// above 31, 5 an unknown byte after "~".
[[noreturn]] void bad_sequence(int point) {
    throw exc::runtime_exc_t("Failed to parse value (at point: " + std::to_string(point) + "): bad sequence");
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The unescaping both schemes share: every byte but "~" is copied, and "~" followed by "-", "=",
// "n", "r" or "~" stands for its byte. A "~" that ends the value is bad sequence `end_point`; any
// other byte after "~" goes to `other(value, i, out)`, with `i` on that byte and left on the last
// byte it consumed.
template <typename Other>
std::string unescape(const std::string& value, int end_point, Other&& other) {
    std::string out;
    // Unescaping never lengthens a value, as each sequence of two or more bytes gives one, so this
    // reservation is enough.
    out.reserve(value.size());
    const size_t size = value.size();
    for (size_t i = 0; i < size; ++i) {
        if (value[i] != '~') {
            out += value[i];
            continue;
        }
        if (++i == size) {
            bad_sequence(end_point);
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
                other(value, i, out);
        }
    }
    return out;
}

// Working on UTF-8 bytes cannot split a character: the escapes touch ASCII bytes only, and all
// bytes of a multi-byte character are 0x80 or above.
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
        // Where char is signed, a byte from 0x80 up would be negative, pass the test for control
        // bytes below and index kDigits out of range.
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
                // The remaining control bytes get exactly two decimal digits, so a digit that
                // follows in the text is not taken for part of the code: byte 7 before "5" becomes
                // "~c075".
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
    return unescape(value, 1, [](const std::string& text, size_t& i, std::string& out) {
        const size_t size = text.size();
        switch (text[i]) {
            case 't':
                out += '\t';
                break;
            case 'c': {
                if (++i == size) {
                    bad_sequence(2);
                }
                if (!is_digit(text[i])) {
                    bad_sequence(7);
                }
                const int tens = text[i] - '0';
                if (++i == size) {
                    bad_sequence(3);
                }
                if (!is_digit(text[i])) {
                    bad_sequence(7);
                }
                // For "~c27" tens is 2 and the code 2 * 10 + 7 = 27. The index stays on the last
                // digit, and the shared loop steps past it.
                const int code = tens * 10 + (text[i] - '0');
                // "~c31" is the highest code accepted, matching the escaping side, which writes
                // codes only for bytes below 0x20.
                if (code > 31) {
                    bad_sequence(4);
                }
                out += static_cast<char>(code);
                break;
            }
            default:
                bad_sequence(5);
        }
    });
}

// Tabs and other control bytes pass through unchanged here, unlike in the full scheme.
std::string EscapeArgumentValueLegacy(const std::string& value) {
    // The tilde pass must come first, or it would double the tildes the later passes insert.
    std::string out = util::str_replace_all(value, "~", "~~");
    out = util::str_replace_all(out, "\"", "~=");
    out = util::str_replace_all(out, "'", "~-");
    out = util::str_replace_all(out, "\r", "~r");
    return util::str_replace_all(out, "\n", "~n");
}

// "~t" and "~c07", which the full scheme reads, raise an error here.
std::string UnescapeArgumentValueLegacy(const std::string& value) {
    return unescape(value, 6, [](const std::string&, size_t&, std::string&) {
        throw exc::runtime_exc_t("Failed to parse MTL argument value.");
    });
}

std::wstring EscapeArgumentValue(const std::wstring& value) {
    // The lambda picks the std::string overload; the bare overloaded name would leave the template
    // argument undeducible.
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
