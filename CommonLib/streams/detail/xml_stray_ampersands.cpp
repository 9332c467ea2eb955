#include "CommonLib/streams/detail/xml_stray_ampersands.h"

#include <string.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include <tinyxml.h>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/errors/format_message.h"

namespace xmlpp {
namespace detail {
namespace {

// The byte lengths TinyXML gives a UTF-8 character by its first byte (its utf8ByteTable).
size_t utf8_length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 1;
}

// Every lead byte is followed by its continuation bytes: then TinyXML's reading in UTF-8 steps
// over the same ASCII bytes as a reading byte by byte, and the scan below holds for both.
bool whole_utf8_sequences(const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        const size_t length = utf8_length(*p);
        for (size_t i = 1; i < length; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF) {
                return false;
            }
        }
        p += length;
    }
    return true;
}

// Whether TinyXML may read some of the text in UTF-8, stepping over a lead byte's continuation
// bytes at once: after a byte order mark at its start, or after a declaration ("<?xml", in any
// letter case, wherever it may stand). Elsewhere it reads byte by byte, as the scan does.
bool may_read_utf8(const char* text) {
    if (std::strncmp(text, "\xEF\xBB\xBF", 3) == 0) {
        return true;
    }
    return ::strcasestr(text, "<?xml") != nullptr;
}

// Whether the scan below reads the text as TinyXML does.
bool scan_holds(const char* text) {
    return !may_read_utf8(text) || whole_utf8_sequences(text);
}

// One pass over a text as TinyXML 2.6.2 parses it (TiXmlDocument::Parse and the Parse of each
// node kind, ReadText, GetEntity, SkipWhiteSpace), in its whitespace-condensing mode, which
// nothing of ours turns off. It decodes references in element text and attribute values (those
// of a declaration too) and nowhere else. Each step returns where TinyXML goes on, or null where it stops
// (the end of the text, an error): the scan stops there too, since nothing after it is read.
class ampersand_scan_t {
public:
    explicit ampersand_scan_t(const char* text) : text_(text) {}

    // The offsets of the "&" that TinyXML drops, in text order.
    std::vector<size_t> run() {
        document();
        return strays_;
    }

    // Where the quoted attribute value of an element lies in the text: from after its opening
    // quote to its closing quote.
    struct span_t {
        size_t begin;
        size_t end;
    };
    // The same pass; the quoted attribute values of the elements that are `min_length` bytes or
    // longer as written go to `spans`, in text order. The dropped "&" are not collected (decode
    // finds them in a value itself), so that a text of them costs no list of its length.
    void run(std::vector<span_t>& spans, size_t min_length) {
        spans_ = &spans;
        min_span_ = min_length;
        collect_strays_ = false;
        document();
        spans_ = nullptr;
    }

    // Whether the numeric reference at `p` ("&#") names an ASCII character other than 0, which
    // TinyXML reads as that byte in every encoding.
    static bool ascii_reference(const char* p) {
        const bool hex = p[2] == 'x';
        const char* const end = std::strchr(p + 2, ';');
        const char* digit = p + (hex ? 3 : 2);
        if (end == nullptr || end == digit || end - digit > 3) {
            return false;
        }
        unsigned code = 0;
        for (; digit < end; ++digit) {
            if (hex ? !is_hex(*digit) : !(*digit >= '0' && *digit <= '9')) {
                return false;
            }
            code = code * (hex ? 16 : 10) +
                   static_cast<unsigned>(*digit <= '9'
                                             ? *digit - '0'
                                             : std::tolower(static_cast<unsigned char>(*digit)) - 'a' + 10);
        }
        return code >= 1 && code < 0x80;
    }

    // The value between `begin` and `end` as TinyXML reads it, a "&" that starts no reference
    // taken as it stands (as keep_stray_ampersands writes it); false when it holds a numeric
    // reference to anything but an ASCII character other than 0, which TinyXML reads one way in
    // UTF-8 and another outside it.
    bool decode(const char* text, span_t span, std::string& out) {
        out.clear();
        for (const char* p = text + span.begin; p < text + span.end;) {
            const char* next = std::find(p, text + span.end, '&');
            out.append(p, next);
            if (next == text + span.end) {
                break;
            }
            if (next[1] == '#' && !ascii_reference(next)) {
                return false;
            }
            if (!may_start_reference(next)) {
                // A run of "&" that start none, as they stand, at once.
                const char* run = next + 1;
                while (run < text + span.end && *run == '&' && !may_start_reference(run)) {
                    ++run;
                }
                out.append(next, run);
                p = run;
                continue;
            }
            bool stray = false;
            p = reference(next, stray, &out);
            if (p == nullptr) {
                return false;  // not where the scan found the value whole
            }
            if (stray) {
                out += '&';
            }
        }
        return true;
    }

    // How far TinyXML reads the text into its tree: where it stops, or the text's end when it
    // stops inside a node.
    size_t read_bytes() const { return read_; }

    // The first numeric reference beyond Unicode, where the scan stopped; empty when none.
    const std::string& beyond_unicode() const { return beyond_unicode_; }

private:
    enum class encoding_t { kUnknown, kUtf8, kLegacy };

    // TinyXML's IsWhiteSpace, IsAlpha and IsAlphaNum: the C library's, any byte from 127 a letter.
    static bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
    static bool is_alpha(char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 127 || std::isalpha(byte) != 0;
    }
    static bool is_alnum(char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 127 || std::isalnum(byte) != 0;
    }
    static bool is_hex(char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    // Whether the "&" at `p` may start a reference, by the byte after it: most that start none are
    // told at once.
    static bool may_start_reference(const char* p) {
        return p[1] == '#' || p[1] == 'a' || p[1] == 'l' || p[1] == 'g' || p[1] == 'q';
    }

    // Whether `p` starts with `tag` (ASCII), letter case ignored when asked.
    static bool starts_with(const char* p, const char* tag, bool ignore_case = false) {
        if (p == nullptr || *p == '\0') {
            return false;
        }
        for (; *tag != '\0'; ++p, ++tag) {
            const char c = ignore_case ? static_cast<char>(std::tolower(static_cast<unsigned char>(*p))) : *p;
            if (c != *tag) {
                return false;
            }
        }
        return true;
    }

    // SkipWhiteSpace: null at the end of the text; in UTF-8 the byte order marks count as blanks.
    const char* skip_blanks(const char* p) const {
        if (p == nullptr || *p == '\0') {
            return nullptr;
        }
        for (;;) {
            if (encoding_ == encoding_t::kUtf8 &&
                (starts_with(p, "\xEF\xBB\xBF") || starts_with(p, "\xEF\xBF\xBE") ||
                 starts_with(p, "\xEF\xBF\xBF"))) {
                p += 3;
            } else if (*p != '\0' && is_space(*p)) {
                ++p;
            } else {
                return p;
            }
        }
    }

    // ReadName: a letter or "_", then letters, digits, "_", "-", "." and ":"; null when none.
    static const char* read_name(const char* p) {
        if (*p == '\0' || !(is_alpha(*p) || *p == '_')) {
            return nullptr;
        }
        while (*p != '\0' && (is_alnum(*p) || *p == '_' || *p == '-' || *p == '.' || *p == ':')) {
            ++p;
        }
        return p;
    }

    // GetEntity at a "&": past the reference, or past the "&" alone when it starts none (then
    // `stray` is set); null for "&#" and digits that TinyXML refuses, where its parse stops. A
    // numeric reference runs to the first ";" and only the characters after its last "x" (or
    // "#") need be digits. `value` gets the byte that TinyXML reads outside UTF-8, if any. A
    // numeric reference beyond Unicode (above U+10FFFF) is noted in `beyond_unicode_` and ends
    // the scan: TinyXML reads one from U+200000 on as nothing in UTF-8, so the blanks beside it
    // condense at the next read, and outside UTF-8 as its low byte, another character.
    const char* reference(const char* p, bool& stray, std::string* value) {
        stray = false;
        if (p[1] == '#' && p[2] != '\0') {
            const bool hex = p[2] == 'x';
            if (hex && p[3] == '\0') {
                return nullptr;
            }
            const char* end = std::strchr(p + (hex ? 3 : 2), ';');
            if (end == nullptr) {
                return nullptr;
            }
            constexpr uint64_t kLastCodePoint = 0x10FFFF;
            uint64_t code = 0;
            uint64_t weight = 1;
            bool beyond = false;
            for (const char* q = end - 1; *q != (hex ? 'x' : '#'); --q) {
                if (hex ? !is_hex(*q) : !(*q >= '0' && *q <= '9')) {
                    return nullptr;
                }
                const int digit =
                    *q <= '9' ? *q - '0' : (std::tolower(static_cast<unsigned char>(*q)) - 'a' + 10);
                // Saturated, so that no run of digits wraps back into range.
                if (digit != 0) {
                    beyond = beyond || weight > kLastCodePoint;
                    code = beyond ? code : code + weight * static_cast<unsigned>(digit);
                    beyond = beyond || code > kLastCodePoint;
                }
                weight = weight > kLastCodePoint ? weight : weight * (hex ? 16 : 10);
            }
            if (beyond) {
                beyond_unicode_ = std::string(p, static_cast<size_t>(end + 1 - p));
                return nullptr;
            }
            if (value != nullptr) {
                *value += static_cast<char>(code);
            }
            return end + 1;
        }
        static const struct {
            const char* text;
            char value;
        } kNamed[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        if (may_start_reference(p)) {
            for (const auto& named : kNamed) {
                if (starts_with(p, named.text)) {
                    if (value != nullptr) {
                        *value += named.value;
                    }
                    return p + std::strlen(named.text);
                }
            }
        }
        stray = true;
        return p + 1;
    }

    // ReadText up to `end`, references decoded (`trim`: the blanks of the start skipped, as
    // element text reads): past `end`, or null where the text ends first. A dropped "&" is noted
    // when `keep` says so; `value` gets the text read (outside UTF-8), if asked.
    const char* read_text(const char* p, const char* end, bool trim, bool keep,
                          std::string* value = nullptr) {
        if (trim) {
            p = skip_blanks(p);
        }
        while (p != nullptr && *p != '\0' && !(*p == end[0] && starts_with(p, end))) {
            if (*p == '&' && !may_start_reference(p) && !(keep && collect_strays_)) {
                // A run of "&" that start none, which TinyXML drops, at once when none is noted.
                while (*p == '&' && !may_start_reference(p)) {
                    ++p;
                }
            } else if (*p == '&') {
                bool stray = false;
                const char* next = reference(p, stray, value);
                if (stray && keep && collect_strays_) {
                    strays_.push_back(static_cast<size_t>(p - text_));
                }
                p = next;
            } else {
                // A run of bytes none of which can start a reference or `end`, at once.
                const char* run = p + 1;
                while (*run != '\0' && *run != '&' && *run != end[0]) {
                    ++run;
                }
                if (value != nullptr) {
                    value->append(p, run);
                }
                p = run;
            }
        }
        if (p == nullptr || *p == '\0') {
            return nullptr;
        }
        return p + std::strlen(end);
    }

    // TiXmlAttribute::Parse: a name, "=", and a quoted value (decoded) or an unquoted one (taken
    // as it stands, a quote in it an error).
    const char* attribute(const char* p, bool keep, std::string* value = nullptr) {
        p = skip_blanks(p);
        if (p == nullptr || (p = read_name(p)) == nullptr || *p == '\0') {
            return nullptr;
        }
        p = skip_blanks(p);
        if (p == nullptr || *p != '=') {
            return nullptr;
        }
        p = skip_blanks(p + 1);
        if (p == nullptr) {
            return nullptr;
        }
        if (*p == '"' || *p == '\'') {
            const char quote[] = {*p, '\0'};
            const char* const begin = p + 1;
            const char* const end = read_text(begin, quote, false, keep, value);
            if (keep && spans_ != nullptr && end != nullptr &&
                static_cast<size_t>(end - 1 - begin) >= min_span_) {
                spans_->push_back(
                    span_t{static_cast<size_t>(begin - text_), static_cast<size_t>(end - 1 - text_)});
            }
            return end;
        }
        for (; *p != '\0' && !is_space(*p) && *p != '/' && *p != '>'; ++p) {
            if (*p == '"' || *p == '\'') {
                return nullptr;
            }
            if (value != nullptr) {
                *value += *p;
            }
        }
        return p;
    }

    // TiXmlDeclaration::Parse: its items are read, not kept (TinyXML prints them as they
    // stand, so a "&amp;" there would not read back either); the encoding is noted.
    const char* declaration(const char* p, std::string* encoding) {
        p += 5;
        while (p != nullptr && *p != '\0') {
            if (*p == '>') {
                return p + 1;
            }
            p = skip_blanks(p);
            if (p == nullptr) {
                return nullptr;
            }
            if (starts_with(p, "version", true) || starts_with(p, "standalone", true)) {
                p = attribute(p, false);
            } else if (starts_with(p, "encoding", true)) {
                if (encoding != nullptr) {
                    encoding->clear();
                }
                p = attribute(p, false, encoding);
            } else {
                while (*p != '\0' && *p != '>' && !is_space(*p)) {
                    ++p;
                }
            }
        }
        return nullptr;
    }

    // TiXmlElement::Parse: the name, the attributes, then "/>" or ">", the content and the end tag.
    const char* element(const char* p) {
        const char* const name = skip_blanks(p + 1);
        p = name == nullptr ? nullptr : read_name(name);
        if (p == nullptr || *p == '\0') {
            return nullptr;
        }
        const size_t name_length = static_cast<size_t>(p - name);
        for (;;) {
            p = skip_blanks(p);
            if (p == nullptr) {
                return nullptr;
            }
            if (*p == '/') {
                return p[1] == '>' ? p + 2 : nullptr;
            }
            if (*p == '>') {
                // The end tag: "</", the same name, blanks, ">" ("</a >" ends <a> too).
                p = content(p + 1);
                if (p == nullptr || !starts_with(p, "</") || std::strncmp(p + 2, name, name_length) != 0) {
                    return nullptr;
                }
                p = skip_blanks(p + 2 + name_length);
                return p != nullptr && *p == '>' ? p + 1 : nullptr;
            }
            p = attribute(p, true);
            if (p == nullptr || *p == '\0') {
                return nullptr;
            }
        }
    }

    // TiXmlElement::ReadValue: text and nodes up to the "</" of an end tag.
    const char* content(const char* p) {
        p = skip_blanks(p);
        while (p != nullptr && *p != '\0') {
            if (*p != '<') {
                p = read_text(p, "<", true, true);
                if (p == nullptr) {
                    return nullptr;
                }
                --p;  // the "<" that ended the text begins what follows
            } else if (starts_with(p, "</")) {
                return p;
            } else {
                p = node(p, nullptr);
            }
            p = skip_blanks(p);
        }
        return nullptr;
    }

    // TiXmlNode::Identify and the node's Parse, at a "<". A declaration's encoding goes to
    // `encoding` when asked, and `declared` is set.
    const char* node(const char* p, std::string* encoding, bool* declared = nullptr) {
        if (starts_with(p, "<?xml", true)) {
            if (declared != nullptr) {
                *declared = true;
            }
            return declaration(p, encoding);
        }
        // A comment and CDATA are taken as they stand, up to their first end.
        if (starts_with(p, "<!--")) {
            const char* end = std::strstr(p + 4, "-->");
            return end == nullptr ? nullptr : end + 3;
        }
        if (starts_with(p, "<![CDATA[")) {
            const char* end = std::strstr(p + 9, "]]>");
            return end == nullptr ? nullptr : end + 3;
        }
        if (!starts_with(p, "<!") && (is_alpha(p[1]) || p[1] == '_')) {
            return element(p);
        }
        // Anything else up to the first ">".
        const char* end = std::strchr(p + 1, '>');
        return end == nullptr ? nullptr : end + 1;
    }

    // TiXmlDocument::Parse: nodes until something that is none; the first declaration fixes the
    // encoding unless a byte order mark did.
    void document() {
        const char* p = text_;
        if (starts_with(p, "\xEF\xBB\xBF")) {
            encoding_ = encoding_t::kUtf8;
        }
        p = skip_blanks(p);
        while (p != nullptr && *p == '<') {
            std::string encoding;
            bool declared = false;
            p = node(p, &encoding, &declared);
            if (encoding_ == encoding_t::kUnknown && declared) {
                // TinyXML looks at the value as a C text: "&#0;" reads as no encoding, so UTF-8.
                encoding_ = encoding.c_str()[0] == '\0' || starts_with(encoding.c_str(), "utf-8", true) ||
                                    starts_with(encoding.c_str(), "utf8", true)
                                ? encoding_t::kUtf8
                                : encoding_t::kLegacy;
            }
            p = skip_blanks(p);
        }
        // What follows a node that failed may have gone into TinyXML's tree up to the end.
        read_ = p == nullptr ? std::strlen(text_) : static_cast<size_t>(p - text_);
    }

    const char* const text_;
    encoding_t encoding_ = encoding_t::kUnknown;
    std::vector<size_t> strays_;
    std::vector<span_t>* spans_ = nullptr;  // while run(spans) runs
    size_t min_span_ = 0;
    bool collect_strays_ = true;
    size_t read_ = 0;  // how far TinyXML reads the text, once the pass is done
    std::string beyond_unicode_;
};

}  // namespace

namespace {

[[noreturn]] void refuse_beyond_unicode(const std::string& reference) {
    constexpr size_t kQuoted = 32;
    throw exc::exc_base_t(format_message_keeping_errno(
        "XML error: [%1]. Error code: [%2].",
        "A character reference names no Unicode character: " +
            (reference.size() <= kQuoted ? reference : reference.substr(0, kQuoted) + "...") + ".",
        static_cast<int>(TiXmlBase::TIXML_ERROR)));
}

}  // namespace

boost::optional<std::string> keep_stray_ampersands(const std::string& text) {
    const char* const start = text.c_str();
    if (std::strchr(start, '&') == nullptr || !scan_holds(start)) {
        return boost::none;
    }
    ampersand_scan_t scan(start);
    const std::vector<size_t> strays = scan.run();
    if (!scan.beyond_unicode().empty()) {
        refuse_beyond_unicode(scan.beyond_unicode());
    }
    if (strays.empty()) {
        return boost::none;
    }
    std::string kept;
    kept.reserve(text.size() + strays.size() * 4);
    size_t from = 0;
    for (const size_t at : strays) {
        kept.append(text, from, at + 1 - from);
        kept += "amp;";
        from = at + 1;
    }
    kept.append(text, from, std::string::npos);
    return kept;
}

boost::optional<hollowed_text_t> hollow_long_values(const std::string& text, size_t min_length,
                                                    size_t max_markup, text_reading_t* reading) {
    text_reading_t ignored;
    text_reading_t& read = reading != nullptr ? *reading : ignored;
    const char* const start = text.c_str();
    if (!scan_holds(start)) {
        read = text_reading_t{text.size(), text.size()};
        return boost::none;
    }
    std::vector<ampersand_scan_t::span_t> spans;
    ampersand_scan_t scan(start);
    scan.run(spans, min_length);
    if (!scan.beyond_unicode().empty()) {
        // As the reading of the whole text refuses it, without its list of every "&".
        refuse_beyond_unicode(scan.beyond_unicode());
    }
    read.read = scan.read_bytes();
    read.markup = read.read;
    for (const ampersand_scan_t::span_t& span : spans) {
        read.markup -= span.end - span.begin;
    }
    if (read.markup > max_markup) {
        return boost::none;
    }
    hollowed_text_t hollowed;
    size_t from = 0;
    for (const ampersand_scan_t::span_t& span : spans) {
        // A value never reads longer than it is written: room for that is all it takes.
        std::string value;
        value.reserve(span.end - span.begin);
        if (!scan.decode(start, span, value)) {
            continue;
        }
        if (hollowed.marker.empty()) {
            // A new marker for every text, so that no value of the text can pass for one.
            static thread_local std::mt19937_64 random{std::random_device{}()};
            char nonce[17];
            std::snprintf(nonce, sizeof nonce, "%016llx", static_cast<unsigned long long>(random()));
            hollowed.marker = std::string("kavor-long-value-") + nonce + "-";
        }
        hollowed.skeleton.append(text, from, span.begin - from);
        hollowed.skeleton += hollowed.marker + std::to_string(hollowed.values.size());
        hollowed.values.push_back(std::move(value));
        from = span.end;
    }
    if (hollowed.values.empty()) {
        return boost::none;
    }
    // Up to the first zero byte, as TinyXML reads it.
    hollowed.skeleton.append(start + from);
    return hollowed;
}

}  // namespace detail
}  // namespace xmlpp
