#include "CommonLib/text/peer_text.h"

namespace util {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_byte_escape(std::string& out, unsigned char byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

void append_code_point_escape(std::string& out, unsigned code_point) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += kHex[(code_point >> shift) & 0x0F];
    }
}

// The length of the well-formed UTF-8 character at `at` (2 to 4 bytes, no overlong form, no
// surrogate, at most U+10FFFF), or 0 when the bytes there are not one; `code_point` its value.
size_t utf8_character(std::string_view text, size_t at, unsigned& code_point) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned lead = byte(0);
    size_t length = 0;
    unsigned lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < length) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        code_point = code_point << 6 | (byte(i) & 0x3F);
    }
    if (code_point < lowest || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        return 0;
    }
    return length;
}

void append_escaped(std::string& out, std::string_view text, bool keep_line_feeds) {
    out.reserve(out.size() + text.size());
    size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            if ((byte < 0x20 && !(keep_line_feeds && byte == '\n')) || byte == 0x7F) {
                append_byte_escape(out, byte);
            } else {
                out += static_cast<char>(byte);
            }
            ++at;
            continue;
        }
        unsigned code_point = 0;
        const size_t length = utf8_character(text, at, code_point);
        if (length == 0) {
            append_byte_escape(out, byte);
            ++at;
        } else if (code_point <= 0x9F || code_point == 0x2028 || code_point == 0x2029) {
            append_code_point_escape(out, code_point);
            at += length;
        } else {
            out.append(text.data() + at, length);
            at += length;
        }
    }
}

}  // namespace

std::string peer_text(std::string_view text) {
    if (text.size() <= kPeerTextShown) {
        return escaped_peer_text(text);
    }
    size_t end = kPeerTextShown;
    // Back to the first byte of the character the cut falls in.
    for (size_t back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;
         ++back) {
        --end;
    }
    std::string shown;
    append_escaped(shown, text.substr(0, end), false);
    return shown + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string escaped_peer_text(std::string_view text) {
    std::string out;
    append_escaped(out, text, false);
    return out;
}

std::string escaped_peer_lines(std::string_view text) {
    std::string out;
    append_escaped(out, text, true);
    return out;
}

}  // namespace util
