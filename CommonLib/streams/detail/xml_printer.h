// The printer behind every XML text the wrapper writes (xml_tree.cpp's serialisers): TinyXML's
// own layout (its TiXmlPrinter: indent, line break, a lone text child on its element's line),
// but a blank of element text that the next read would lose is written "&#x20;". TinyXML reads
// element text condensing white space (the blanks at its start and end dropped, a run of them
// read as one) and prints text blanks as they stand, so "<g>a&#x20;</g>" read as "a " would
// print as "<g>a </g>" and read back as "a":
//
//   xml_printer_t printer("", "");
//   node.Accept(&printer);
//   printer.text();  // "<g>a&#x20;</g>"
//
// Not for other callers.
#pragma once

#include <string>

#include <tinyxml.h>

namespace xmlpp {
namespace detail {

class xml_printer_t : public TiXmlVisitor {
public:
    xml_printer_t(std::string indent, std::string line_break);

    bool VisitEnter(const TiXmlDocument& document) override;
    bool VisitExit(const TiXmlDocument& document) override;
    bool VisitEnter(const TiXmlElement& element, const TiXmlAttribute* first_attribute) override;
    bool VisitExit(const TiXmlElement& element) override;
    bool Visit(const TiXmlDeclaration& declaration) override;
    bool Visit(const TiXmlText& text) override;
    bool Visit(const TiXmlComment& comment) override;
    bool Visit(const TiXmlUnknown& unknown) override;

    const std::string& text() const { return buffer_; }

private:
    void indent();
    void line_break();

    const std::string indent_;
    const std::string line_break_;
    int depth_ = 0;
    // The element being printed has one text child, printed on the element's own line.
    bool simple_text_ = false;
    std::string buffer_;
};

// TinyXML's escaping of element text (TiXmlBase::EncodeString) with each blank that a
// condensing read drops written "&#x20;": the blanks at the start and the end, and every blank
// after another one.
std::string encode_element_text(const std::string& text);

}  // namespace detail
}  // namespace xmlpp
