#include "CommonLib/streams/detail/xml_printer.h"

#include <utility>

namespace xmlpp {
namespace detail {

xml_printer_t::xml_printer_t(std::string indent, std::string line_break)
    : indent_(std::move(indent)), line_break_(std::move(line_break)) {}

bool xml_printer_t::VisitEnter(const TiXmlDocument&) {
    return true;
}

bool xml_printer_t::VisitExit(const TiXmlDocument&) {
    return true;
}

bool xml_printer_t::VisitEnter(const TiXmlElement& element, const TiXmlAttribute* first_attribute) {
    indent();
    buffer_ += '<';
    buffer_ += element.ValueStr();
    for (const TiXmlAttribute* attribute = first_attribute; attribute != nullptr;
         attribute = attribute->Next()) {
        buffer_ += ' ';
        attribute->Print(nullptr, 0, &buffer_);
    }
    const TiXmlNode* first = element.FirstChild();
    if (first == nullptr) {
        buffer_ += " />";
        line_break();
    } else {
        buffer_ += '>';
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
    buffer_ += "</";
    buffer_ += element.ValueStr();
    buffer_ += '>';
    line_break();
    return true;
}

bool xml_printer_t::Visit(const TiXmlText& text) {
    if (text.CDATA()) {
        indent();
        buffer_ += "<![CDATA[";
        buffer_ += text.ValueStr();
        buffer_ += "]]>";
        line_break();
    } else if (simple_text_) {
        buffer_ += encode_element_text(text.ValueStr());
    } else {
        indent();
        buffer_ += encode_element_text(text.ValueStr());
        line_break();
    }
    return true;
}

bool xml_printer_t::Visit(const TiXmlDeclaration& declaration) {
    indent();
    declaration.Print(nullptr, 0, &buffer_);
    line_break();
    return true;
}

bool xml_printer_t::Visit(const TiXmlComment& comment) {
    indent();
    buffer_ += "<!--";
    buffer_ += comment.ValueStr();
    buffer_ += "-->";
    line_break();
    return true;
}

bool xml_printer_t::Visit(const TiXmlUnknown& unknown) {
    indent();
    buffer_ += '<';
    buffer_ += unknown.ValueStr();
    buffer_ += '>';
    line_break();
    return true;
}

void xml_printer_t::indent() {
    for (int i = 0; i < depth_; ++i) {
        buffer_ += indent_;
    }
}

void xml_printer_t::line_break() {
    buffer_ += line_break_;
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
