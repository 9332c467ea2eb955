/*
 * Converts text between UTF-8, wide, UTF-16 and locale multibyte strings, and builds repetition,
 * checksums and raw unit arrays on top. The UTF-8 conversions make two passes over the same input:
 * the first checks or measures it, the second writes by index into a string already sized to fit.
 * That works only while whole_sequences and for_each_unit agree on sequence lengths, and
 * utf8_length and put_utf8 on output lengths. UTF-16 is reached by way of UTF-8, and the locale
 * conversions ask the C library for the size before they convert.
 */
#include "CommonLib/text/text_encoding.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include <utf8.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/crc32.h"

namespace util {
namespace {

// Length of the UTF-8 sequence that starts with `lead`; 0 for a byte that cannot lead.
size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    // The mask keeps the length marker and drops the payload: 0xC3 & 0xE0 is 0xC0, so two bytes.
    // 0xC0 and 0xC1 pass as well, although they can only start overlong forms.
    if ((lead & 0xE0) == 0xC0) {
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 3;
    }
    if ((lead & 0xF8) == 0xF0) {
        return 4;
    }
    // Continuation bytes (0x80 to 0xBF) and 0xF8 to 0xFF end up here.
    return 0;
}

// Takes any 32-bit value; all above 0xFFFF counts as four bytes, even past 0x10FFFF. The limits
// must stay in step with put_utf8, which picks its branch by this result.
size_t utf8_length(uint32_t unit) {
    if (unit < 0x80) {
        return 1;
    }
    if (unit < 0x800) {
        return 2;
    }
    if (unit <= 0xFFFF) {
        return 3;
    }
    return 4;
}

}  // namespace

namespace {

// Whether every sequence of the text is whole (what utf8_to_wide checks), and how many there are.
bool whole_sequences(const unsigned char* bytes, size_t size, size_t* count) {
    size_t units = 0;
    for (size_t i = 0; i < size;) {
        const size_t len = sequence_length(bytes[i]);
        // Since i < size, the subtraction cannot wrap, and it proves that the continuation bytes
        // exist before the loop below reads them. For 41 E2 82, i = 1 leaves two bytes where 0xE2
        // asks for three, so the text is refused.
        bool valid = len != 0 && size - i >= len;
        for (size_t k = 1; valid && k < len; ++k) {
            valid = (bytes[i + k] & 0xC0) == 0x80;
        }
        if (!valid) {
            return false;
        }
        i += len;
        ++units;
    }
    // The count is stored only on success; callers that need just the verdict pass nullptr.
    if (count != nullptr) {
        *count = units;
    }
    return true;
}

// Calls `take` with each unit of a text of whole sequences, decoded as they stand.
template <typename Take>
void for_each_unit(const unsigned char* bytes, size_t size, Take&& take) {
    // There is no bounds or continuation check here, so whole_sequences must have accepted the
    // same bytes first. Otherwise the reads at i + 1 to i + 3 could run past the end.
    for (size_t i = 0; i < size;) {
        const unsigned char b0 = bytes[i];
        uint32_t unit = 0;
        switch (sequence_length(b0)) {
            case 1:
                unit = b0;
                i += 1;
                break;
            case 2:
                // C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
                unit = (uint32_t{b0 & 0x1Fu} << 6) | (bytes[i + 1] & 0x3Fu);
                i += 2;
                break;
            case 3:
                // E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
                unit = (uint32_t{b0 & 0x0Fu} << 12) | (uint32_t{bytes[i + 1] & 0x3Fu} << 6) |
                       (bytes[i + 2] & 0x3Fu);
                i += 3;
                break;
            // After validation only length 4 is left for this branch; a length of 0 cannot occur.
            default:
                unit = (uint32_t{b0 & 0x07u} << 18) | (uint32_t{bytes[i + 1] & 0x3Fu} << 12) |
                       (uint32_t{bytes[i + 2] & 0x3Fu} << 6) | (bytes[i + 3] & 0x3Fu);
                i += 4;
                break;
        }
        take(unit);
    }
}

// Appends the UTF-8 form of `unit` as wide_to_utf8 writes it.
void put_utf8(uint32_t u, std::string& result, size_t& out) {
    // Advances `out` by exactly utf8_length(u) and writes by index without growing the string, so
    // the caller must have sized `result` from the same units.
    switch (utf8_length(u)) {
        case 1:
            result[out++] = static_cast<char>(u);
            break;
        case 2:
            result[out++] = static_cast<char>(0xC0 | (u >> 6));
            result[out++] = static_cast<char>(0x80 | (u & 0x3F));
            break;
        case 3:
            result[out++] = static_cast<char>(0xE0 | (u >> 12));
            result[out++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            result[out++] = static_cast<char>(0x80 | (u & 0x3F));
            break;
        default:
            // The mask keeps high bits out of the length marker; what lies above bit 20 is lost.
            // 0x200041 becomes F0 80 81 81, which decodes to 0x41.
            result[out++] = static_cast<char>(0xF0 | ((u >> 18) & 0x07));
            result[out++] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            result[out++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            result[out++] = static_cast<char>(0x80 | (u & 0x3F));
            break;
    }
}

[[noreturn]] void refuse_utf8(const std::string& quoted) {
    throw exc::runtime_exc_t(
        "Multibyte UTF8 string cannot be converted to unicode string. Source string: [%1].", quoted);
}

}  // namespace

std::wstring utf8_to_wide(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    // First pass: structure only, and the number of sequences.
    size_t units = 0;
    if (!whole_sequences(bytes, size, &units)) {
        refuse_utf8(text);
    }
    // One wide unit per counted sequence, so the index in the lambda ends exactly at the size.
    std::wstring result(units, L'\0');
    size_t out = 0;
    for_each_unit(bytes, size, [&](uint32_t unit) { result[out++] = static_cast<wchar_t>(unit); });
    return result;
}

bool utf8_decodes(const std::string& text) {
    // An empty text runs no loop step and counts as decodable.
    return whole_sequences(reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr);
}

std::string utf8_reencoded(const std::string& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    if (!whole_sequences(bytes, size, nullptr)) {
        constexpr size_t kQuoted = 128;
        // The cut is made by bytes and may fall inside a sequence.
        refuse_utf8(size <= kQuoted ? text
                                    : text.substr(0, kQuoted) + "..., length: " + std::to_string(size));
    }
    size_t length = 0;
    // Measures the shortest forms, not the source: C1 81 decodes to 0x41 and counts as one byte.
    // The second walk must see the same bytes for the length to fit.
    for_each_unit(bytes, size, [&](uint32_t unit) { length += utf8_length(unit); });
    std::string result(length, '\0');
    size_t out = 0;
    for_each_unit(bytes, size, [&](uint32_t unit) { put_utf8(unit, result, out); });
    return result;
}

std::wstring utf8_to_wide_nothrow(const std::string& text) {
    try {
        return utf8_to_wide(text);
    } catch (const std::exception&) {
        std::wstring result = L"UTF8 -> UTF16 failed. Raw: ";
        result.reserve(result.size() + 2 * text.size());
        for (const char c : text) {
            // Without the cast, a signed char such as 0xC3 would shift as a negative number and
            // give a wrong high nibble.
            const auto b = static_cast<unsigned char>(c);
            // Nibbles 10..15 give ':' .. '?', not letters: the raw dump is kept as it is read elsewhere.
            result += static_cast<wchar_t>(L'0' + (b >> 4));
            result += static_cast<wchar_t>(L'0' + (b & 0x0F));
        }
        return result;
    }
}

// Checks structure and shortest form in one walk. Surrogates and values above 0x10FFFF pass,
// because they too come back from the wide form as the same bytes.
bool is_canonical_utf8(const std::string& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    // The least unit each length may carry; below it the form is overlong.
    static const uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    for (size_t i = 0; i < size;) {
        const size_t len = sequence_length(bytes[i]);
        if (len == 0 || size - i < len) {
            return false;
        }
        if (len == 1) {
            ++i;
            continue;
        }
        // The shift leaves just the payload bits of the lead byte: 0x1F for length 2, 0x0F for 3,
        // 0x07 for 4.
        uint32_t unit = bytes[i] & (0x7Fu >> len);
        for (size_t k = 1; k < len; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                return false;
            }
            unit = (unit << 6) | (bytes[i + k] & 0x3Fu);
        }
        // C1 81 gives 0x41, below 0x80, so it is overlong: wide_to_utf8 would write the single
        // byte 41.
        if (unit < kLeast[len]) {
            return false;
        }
        i += len;
    }
    return true;
}

std::string wide_to_utf8(const std::wstring& text) {
    size_t bytes = 0;
    for (const wchar_t w : text) {
        // The cast to unsigned makes a negative wchar_t a large value that counts as four bytes
        // rather than one.
        bytes += utf8_length(static_cast<uint32_t>(w));
    }
    std::string result(bytes, '\0');
    size_t out = 0;
    for (const wchar_t w : text) {
        put_utf8(static_cast<uint32_t>(w), result, out);
    }
    return result;
}

std::string wide_to_utf8_nothrow(const std::wstring& text) noexcept {
    try {
        return wide_to_utf8(text);
    } catch (...) {
        // The function is noexcept, so an exception that got past this handler would end the
        // process.
        return std::string();
    }
}

std::string wide_to_mb(const std::wstring& text) {
    if (text.empty()) {
        return std::string();
    }
    // With a null target wcstombs only counts bytes, without the terminator. It stops at the first
    // zero unit, so a non-empty text can still give 0.
    const size_t needed = std::wcstombs(nullptr, text.c_str(), 0);
    if (needed == 0 || needed == static_cast<size_t>(-1)) {
        throw exc::runtime_exc_t(
            "Unicode string cannot be converted to multibyte string. Failed to get buffer size. ");
    }
    // One byte more than counted, so that the terminator fits and the buffer can be read as a C
    // string.
    std::vector<char> buffer(needed + 1, '\0');
    const size_t converted = std::wcstombs(buffer.data(), text.c_str(), needed + 1);
    if (converted == 0 || converted == static_cast<size_t>(-1)) {
        throw exc::runtime_exc_t("Unicode string cannot be converted to multibyte string.");
    }
    // Whatever follows an embedded zero is dropped: the units a, b, 0, c give "ab".
    return std::string(buffer.data());
}

std::string wide_to_mb_nothrow(const std::wstring& text) {
    try {
        return wide_to_mb(text);
    } catch (const std::exception&) {
        return "UNICODE->ANSI failed";
    }
}

std::wstring mb_to_wide(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    // Same two steps as wide_to_mb: count first, then convert with room for the terminator. An
    // embedded zero ends the input here too.
    const size_t needed = std::mbstowcs(nullptr, text.c_str(), 0);
    if (needed == 0 || needed == static_cast<size_t>(-1)) {
        throw exc::runtime_exc_t(
            "Multibyte string cannot be converted to unicode string. Failed to get buffer size. Source "
            "string: [%1].",
            text);
    }
    std::vector<wchar_t> buffer(needed + 1, L'\0');
    const size_t converted = std::mbstowcs(buffer.data(), text.c_str(), needed + 1);
    if (converted == 0 || converted == static_cast<size_t>(-1)) {
        throw exc::runtime_exc_t(
            "Multibyte string cannot be converted to unicode string. Source string: [%1].", text);
    }
    return std::wstring(buffer.data());
}

std::wstring mb_to_wide_nothrow(const std::string& text) {
    try {
        return mb_to_wide(text);
    } catch (const std::exception&) {
        return L"ANSI -> UNICODE failed.";
    }
}

std::string mb_to_utf8(const std::string& text) {
    // Only the first step can fail on content; wide_to_utf8 accepts any unit.
    return wide_to_utf8(mb_to_wide(text));
}

std::string mb_to_utf8_nothrow(const std::string& text) {
    try {
        return mb_to_utf8(text);
    } catch (const std::exception&) {
        return text;
    }
}

std::u16string wide_to_utf16(const std::wstring& text) {
    const std::string utf8 = wide_to_utf8(text);
    std::u16string result;
    // The content check happens here, since wide_to_utf8 lets everything through. Unit 0x1F600
    // arrives as F0 9F 98 80 and leaves as D83D DE00.
    utf8::utf8to16(utf8.begin(), utf8.end(), std::back_inserter(result));
    return result;
}

void utf16_to_utf8(const char16_t* first, const char16_t* last, std::string& target) {
    utf8::utf16to8(first, last, std::back_inserter(target));
}

std::wstring utf16_to_wide(const std::u16string& text) {
    std::string utf8;
    utf16_to_utf8(text.data(), text.data() + text.size(), utf8);
    return utf8_to_wide(utf8);
}

std::wstring wstr_repeat(const std::wstring& text, int count) {
    // Must come before the cast to size_t below, which would turn a negative count into a huge
    // reservation.
    if (count <= 0) {
        return std::wstring();
    }
    const std::string once = wide_to_utf8(text);
    std::string repeated;
    repeated.reserve(once.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        repeated += once;
    }
    // Units up to 0x1FFFFF survive the round trip, as utf8_to_wide checks structure only; higher
    // ones come back cut to 21 bits.
    return utf8_to_wide(repeated);
}

uint32_t wstr_crc32(const std::wstring& text) {
    // The checksum covers locale bytes, so the same text can give another value under another
    // LC_CTYPE, and units after an embedded zero do not count.
    const std::string mb = wide_to_mb(text);
    if (mb.empty()) {
        return 0;
    }
    return crc32(mb.data(), mb.size());
}

std::wstring wstr_crc32_hex(const std::wstring& text) {
    const std::string mb = wide_to_mb(text);
    const std::string hex = crc32_hex(byte_range_t{mb.data(), mb.size()});
    // Hex digits are ASCII, so widening char by char is enough.
    return std::wstring(hex.begin(), hex.end());
}

boost::shared_ptr<cnt::array_t<char>> wstr_to_units(const std::wstring& text) {
    auto units = boost::make_shared<cnt::array_t<char>>(text.size() * sizeof(wchar_t));
    // memcpy needs valid pointers even for zero bytes, which an empty array need not offer.
    if (!text.empty()) {
        std::memcpy(units->data(), text.data(), units->size());
    }
    return units;
}

}  // namespace util
