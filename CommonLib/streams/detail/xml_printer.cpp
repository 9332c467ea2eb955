#include "CommonLib/streams/detail/xml_printer.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace xmlpp {
namespace detail {

namespace {

// TiXmlBase::EncodeString of the TinyXML in use, byte for byte, into `put`: "&" (every one, a
// "&#x" too), "<", ">", the quotes and bytes below 32 as references, every other byte as it is.
template <typename Put>
void encode_string(const std::string& text, Put&& put) {
    static const char* const kEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    const size_t length = text.size();
    size_t i = 0;
    while (i < length) {
        const auto c = static_cast<unsigned char>(text[i]);
        const char* entity = c == '&'    ? kEntities[0]
                             : c == '<'  ? kEntities[1]
                             : c == '>'  ? kEntities[2]
                             : c == '"'  ? kEntities[3]
                             : c == '\'' ? kEntities[4]
                                         : nullptr;
        if (entity != nullptr) {
            put(entity, std::strlen(entity));
            ++i;
        } else if (c < 32) {
            char reference[8];
            std::snprintf(reference, sizeof reference, "&#x%02X;", static_cast<unsigned>(c));
            put(reference, std::strlen(reference));
            ++i;
        } else {
            // A run of bytes that stand as they are, at once.
            size_t end = i + 1;
            while (end < length) {
                const auto next = static_cast<unsigned char>(text[end]);
                if (next == '&' || next == '<' || next == '>' || next == '"' || next == '\'' || next < 32) {
                    break;
                }
                ++end;
            }
            put(&text[i], end - i);
            i = end;
        }
    }
}

}  // namespace

xml_printer_t::xml_printer_t(std::string indent, std::string line_break, std::string* out)
    : indent_(std::move(indent)), line_break_(std::move(line_break)), out_(out) {}

void xml_printer_t::put(const char* bytes, size_t size) {
    if (out_ != nullptr) {
        out_->append(bytes, size);
    }
    length_ += size;
}

void xml_printer_t::put_attribute(const TiXmlAttribute& attribute) {
    // TiXmlAttribute::Print: single quotes around a value that holds a double one.
    const char quote = attribute.ValueStr().find('"') == std::string::npos ? '"' : '\'';
    const auto sink = [this](const char* bytes, size_t size) { put(bytes, size); };
    encode_string(attribute.NameTStr(), sink);
    put('=');
    put(quote);
    encode_string(attribute.ValueStr(), sink);
    put(quote);
}

std::string print_node(const TiXmlNode& node, const char* indent, const char* line_break) {
    xml_printer_t counter(indent, line_break);
    node.Accept(&counter);
    std::string text;
    text.reserve(static_cast<size_t>(counter.length()));
    xml_printer_t printer(indent, line_break, &text);
    node.Accept(&printer);
    return text;
}

bool xml_printer_t::VisitEnter(const TiXmlDocument&) {
    return true;
}

bool xml_printer_t::VisitExit(const TiXmlDocument&) {
    return true;
}

bool xml_printer_t::VisitEnter(const TiXmlElement& element, const TiXmlAttribute* first_attribute) {
    indent();
    put('<');
    put(element.ValueStr());
    for (const TiXmlAttribute* attribute = first_attribute; attribute != nullptr;
         attribute = attribute->Next()) {
        put(' ');
        put_attribute(*attribute);
    }
    const TiXmlNode* first = element.FirstChild();
    if (first == nullptr) {
        put(" />");
        line_break();
    } else {
        put('>');
        if (first->ToText() != nullptr && element.LastChild() == first && !first->ToText()->CDATA()) {
            simple_text_ = true;
        } else {
            line_break();
        }
    }
    ++depth_;
    return true;
}

bool xml_printer_t::VisitExit(const TiXmlElement& element) {
    --depth_;
    if (element.FirstChild() == nullptr) {
        return true;
    }
    if (simple_text_) {
        simple_text_ = false;
    } else {
        indent();
    }
    put("</");
    put(element.ValueStr());
    put('>');
    line_break();
    return true;
}

bool xml_printer_t::Visit(const TiXmlText& text) {
    if (text.CDATA()) {
        indent();
        put("<![CDATA[");
        put(text.ValueStr());
        put("]]>");
        line_break();
    } else if (simple_text_) {
        put(encode_element_text(text.ValueStr()));
    } else {
        indent();
        put(encode_element_text(text.ValueStr()));
        line_break();
    }
    return true;
}

bool xml_printer_t::Visit(const TiXmlDeclaration& declaration) {
    indent();
    std::string printed;
    declaration.Print(nullptr, 0, &printed);
    put(printed);
    line_break();
    return true;
}

bool xml_printer_t::Visit(const TiXmlComment& comment) {
    indent();
    put("<!--");
    put(comment.ValueStr());
    put("-->");
    line_break();
    return true;
}

bool xml_printer_t::Visit(const TiXmlUnknown& unknown) {
    indent();
    put('<');
    put(unknown.ValueStr());
    put('>');
    line_break();
    return true;
}

void xml_printer_t::indent() {
    for (int i = 0; i < depth_; ++i) {
        put(indent_);
    }
}

void xml_printer_t::line_break() {
    put(line_break_);
}

std::string encode_element_text(const std::string& text) {
    std::string encoded;
    TiXmlBase::EncodeString(text, &encoded);
    if (encoded.find(' ') == std::string::npos) {
        return encoded;
    }
    // EncodeString writes a blank as a blank and nothing else as one, so the blanks of `encoded`
    // stand where the text's stand among its other characters.
    const size_t last = encoded.find_last_not_of(' ');
    std::string kept;
    kept.reserve(encoded.size() + 16);
    for (size_t i = 0; i < encoded.size(); ++i) {
        const bool lost =
            encoded[i] == ' ' && (i == 0 || encoded[i - 1] == ' ' || last == std::string::npos || i > last);
        if (lost) {
            kept += "&#x20;";
        } else {
            kept += encoded[i];
        }
    }
    return kept;
}

}  // namespace detail
}  // namespace xmlpp
