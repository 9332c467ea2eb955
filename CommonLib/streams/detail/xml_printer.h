// The printer behind every XML text the wrapper writes (xml_tree.cpp's serialisers): TinyXML's
// own layout (its TiXmlPrinter: indent, line break, a lone text child on its element's line),
// but a blank of element text that the next read would lose is written "&#x20;". TinyXML reads
// element text condensing white space (the blanks at its start and end dropped, a run of them
// read as one) and prints text blanks as they stand, so "<g>a&#x20;</g>" read as "a " would
// print as "<g>a </g>" and read back as "a":
//
//   print_node(node, "", "");  // "<g>a&#x20;</g>"
//
// Attributes are escaped as TinyXML escapes them (TiXmlBase::EncodeString, TiXmlAttribute::Print),
// straight into the text.
//
// Not for other callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <tinyxml.h>

namespace xmlpp {
namespace detail {

class xml_printer_t : public TiXmlVisitor {
public:
    // Without `out` the printer only counts the bytes it would write (length()); with it, it
    // appends them there.
    xml_printer_t(std::string indent, std::string line_break, std::string* out = nullptr);

    bool VisitEnter(const TiXmlDocument& document) override;
    bool VisitExit(const TiXmlDocument& document) override;
    bool VisitEnter(const TiXmlElement& element, const TiXmlAttribute* first_attribute) override;
    bool VisitExit(const TiXmlElement& element) override;
    bool Visit(const TiXmlDeclaration& declaration) override;
    bool Visit(const TiXmlText& text) override;
    bool Visit(const TiXmlComment& comment) override;
    bool Visit(const TiXmlUnknown& unknown) override;

    // The bytes written (or counted).
    uint64_t length() const { return length_; }

private:
    void put(const char* bytes, size_t size);
    void put(const std::string& text) { put(text.data(), text.size()); }
    void put(char c) { put(&c, 1); }
    void put_attribute(const TiXmlAttribute& attribute);
    void indent();
    void line_break();

    const std::string indent_;
    const std::string line_break_;
    std::string* const out_;
    uint64_t length_ = 0;
    int depth_ = 0;
    // The element being printed has one text child, printed on the element's own line.
    bool simple_text_ = false;
};

// The node and its subtree as the printer writes them, in a text of exactly their length (counted
// first), so that a value of many megabytes is neither copied nor grown on the way.
std::string print_node(const TiXmlNode& node, const char* indent, const char* line_break);

// TinyXML's escaping of element text (TiXmlBase::EncodeString) with each blank that a
// condensing read drops written "&#x20;": the blanks at the start and the end, and every blank
// after another one.
std::string encode_element_text(const std::string& text);

}  // namespace detail
}  // namespace xmlpp
