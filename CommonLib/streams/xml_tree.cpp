#include "CommonLib/streams/xml_tree.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/detail/xml_printer.h"
#include "CommonLib/streams/detail/xml_stray_ampersands.h"

namespace xmlpp {
namespace {

constexpr size_t kQuotedSourceLimit = 128;

// A text of at least kHollowTextBytes has its attribute values of at least kHollowValueBytes
// taken out before TinyXML parses it (parse_hollowed).
constexpr size_t kHollowTextBytes = 65536;
constexpr size_t kHollowValueBytes = 4096;

// What of a received text may become TinyXML's own nodes and strings (its markup), which cost up
// to some fifty times their bytes: some 13 MiB at most.
constexpr size_t kMaxReceivedMarkupBytes = 256 * 1024;

// TinyXML parses, prints and frees a document by recursion, one level per element: a text of a
// few hundred kilobytes of nested tags would overflow the stack. Far deeper than any document of
// the system (a directory tree by path components stays below 2048).
constexpr size_t kMaxElementNesting = 4096;

// The element nesting TinyXML would recurse into for `text` (up to its first zero byte, where
// it stops), as far as kMaxElementNesting + 1. The scan splits the text into nodes by TinyXML's
// own rules: "<!--" to "-->", "<![CDATA[" to "]]>", an element where a letter, '_' or a byte
// from 127 up follows '<', an end tag at "</", and every other '<' (declarations and
// processing instructions included) to its first '>'. Quotes count only where TinyXML reads
// them, around an attribute value after '='. Where the two readings could part, the scan
// skips less than TinyXML and so can only count more levels; where TinyXML meets an error it
// stops parsing, so what follows does not matter.
size_t element_nesting(const std::string& text) {
    const char* p = text.c_str();
    const auto skip_past = [&p](const char* end) {
        const char* found = std::strstr(p, end);
        p = found != nullptr ? found + std::strlen(end) : p + std::strlen(p);
    };
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const auto starts_element = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte == '_' || byte >= 127;
    };
    size_t depth = 0;
    size_t deepest = 0;
    while ((p = std::strchr(p, '<')) != nullptr && deepest <= kMaxElementNesting) {
        if (std::strncmp(p, "<!--", 4) == 0) {
            skip_past("-->");
        } else if (std::strncmp(p, "<![CDATA[", 9) == 0) {
            skip_past("]]>");
        } else if (p[1] == '/') {
            depth = depth > 0 ? depth - 1 : 0;
            skip_past(">");
        } else if (!starts_element(p[1])) {
            ++p;
            skip_past(">");
        } else {
            // A start tag: up to its '>', skipping quoted attribute values; "/>" closes it at once.
            char last = 0;
            for (++p; *p != '\0' && *p != '>'; ++p) {
                if (*p == '=') {
                    const char* value = p + 1;
                    while (is_space(*value)) {
                        ++value;
                    }
                    if (*value == '"' || *value == '\'') {
                        const char* close = std::strchr(value + 1, *value);
                        p = close != nullptr ? close : value + std::strlen(value) - 1;
                        last = *value;
                        continue;
                    }
                }
                if (!is_space(*p)) {
                    last = *p;
                }
            }
            if (last != '/') {
                deepest = std::max(deepest, ++depth);
            }
        }
    }
    return deepest;
}

// Whether one of the last three bytes before the first zero byte starts a UTF-8 character of
// more bytes than are left (TinyXML's utf8ByteTable: 0xC2 to 0xF4 start 2 to 4 bytes).
bool ends_inside_utf8_sequence(const char* text) {
    const size_t length = std::strlen(text);
    for (size_t back = 1; back <= 3 && back <= length; ++back) {
        const auto byte = static_cast<unsigned char>(text[length - back]);
        const size_t needs = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        if (byte >= 0xC2 && byte <= 0xF4 && needs > back) {
            return true;
        }
    }
    return false;
}

// Parses `text` into `document` as the wrapper reads XML: a "&" that starts no reference kept,
// a text that ends inside a UTF-8 character ended for TinyXML.
void parse_text(TiXmlDocument& document, const std::string& text) {
    // A "&" that starts no reference is kept as written, where TinyXML would drop it.
    boost::optional<std::string> kept = detail::keep_stray_ampersands(text);
    const std::string& source = kept ? *kept : text;
    if (ends_inside_utf8_sequence(source.c_str())) {
        // TinyXML steps over a UTF-8 character's bytes at once, over the zero byte too: it
        // reads up to three bytes further, which zero bytes end.
        kept = std::string(source.c_str());
        kept->append(3, '\0');
    }
    document.Parse((kept ? *kept : text).c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
}

// Gives every attribute of `document` whose value is one of the markers of `hollowed` the value
// the marker stands for (moved, not copied); false unless each marker was found exactly once.
bool fill_hollowed_values(TiXmlDocument& document, detail::hollowed_text_t& hollowed) {
    std::vector<bool> filled(hollowed.values.size(), false);
    size_t count = 0;
    std::vector<TiXmlNode*> pending{&document};
    while (!pending.empty()) {
        TiXmlNode* const node = pending.back();
        pending.pop_back();
        for (TiXmlNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
            pending.push_back(child);
        }
        TiXmlElement* const element = node->ToElement();
        if (element == nullptr) {
            continue;
        }
        for (TiXmlAttribute* attribute = element->FirstAttribute(); attribute != nullptr;
             attribute = attribute->Next()) {
            const std::string& value = attribute->ValueStr();
            if (value.compare(0, hollowed.marker.size(), hollowed.marker) != 0) {
                continue;
            }
            const std::string index = value.substr(hollowed.marker.size());
            if (index.empty() || index.size() > 9 ||
                index.find_first_not_of("0123456789") != std::string::npos) {
                return false;
            }
            const size_t at = std::stoul(index);
            if (at >= filled.size() || filled[at]) {
                return false;
            }
            // TinyXML has no setter that takes a value over; the attribute's own string is
            // not const, only its accessor.
            const_cast<std::string&>(value).swap(hollowed.values[at]);
            filled[at] = true;
            ++count;
        }
    }
    return count == filled.size();
}

// A text of many megabytes is mostly one or a few long attribute values, which TinyXML grows a
// character at a time (up to three times their length at once): they are taken out first, the
// rest is parsed, and the values put into their attributes. False when that did not give the
// tree TinyXML's own reading gives (a marker not found where it was put): `document` is empty
// then, and the caller parses the text itself.
[[noreturn]] void refuse_markup(size_t text_bytes, size_t markup_bytes) {
    throw exc::exc_base_t(format_message_keeping_errno(
        "XML error: [%1]. Error code: [%2].",
        format_message_keeping_errno(
            "The text of %1 bytes holds %2 bytes besides its long attribute values, more "
            "than the %3 that a received text may hold.",
            text_bytes, markup_bytes, kMaxReceivedMarkupBytes),
        static_cast<int>(TiXmlBase::TIXML_ERROR)));
}

bool parse_hollowed(TiXmlDocument& document, const std::string& text, bool received) {
    detail::text_reading_t reading;
    boost::optional<detail::hollowed_text_t> hollowed = detail::hollow_long_values(
        text, kHollowValueBytes, received ? kMaxReceivedMarkupBytes : static_cast<size_t>(-1), &reading);
    if (received && reading.markup > kMaxReceivedMarkupBytes) {
        refuse_markup(text.size(), reading.markup);
    }
    if (!hollowed) {
        if (received && reading.read > kMaxReceivedMarkupBytes) {
            // Nothing to take out: what TinyXML reads of it goes into its tree.
            refuse_markup(text.size(), reading.read);
        }
        return false;
    }
    if (received && hollowed->skeleton.size() > kMaxReceivedMarkupBytes) {
        refuse_markup(text.size(), hollowed->skeleton.size());
    }
    parse_text(document, hollowed->skeleton);
    std::string().swap(hollowed->skeleton);
    if (fill_hollowed_values(document, *hollowed)) {
        return true;
    }
    document.Clear();
    if (received) {
        // TinyXML would read the whole text into its tree.
        refuse_markup(text.size(), reading.read);
    }
    return false;
}

// Parses `text` into `document`; a TinyXML error raises the wrapper's exception when
// `is_fatal` says so for its id.
// `received`: a peer's text, whose markup is bounded (ParseReceivedDocument).
template <typename Fatal>
void parse_into(TiXmlDocument& document, const std::string& text, Fatal is_fatal, bool received = false) {
    try {
        if (detail::exceeds_nesting_limit(text)) {
            throw exc::exc_base_t(format_message_keeping_errno(
                "XML error: [%1]. Error code: [%2].", "Elements are nested more than 4096 levels deep.",
                static_cast<int>(TiXmlBase::TIXML_ERROR)));
        }
        if (text.size() < kHollowTextBytes || !parse_hollowed(document, text, received)) {
            parse_text(document, text);
        }
        if (document.Error() && is_fatal(document.ErrorId())) {
            throw exc::exc_base_t(format_message_keeping_errno(
                "XML error: [%1]. Error code: [%2].", std::string(document.ErrorDesc()), document.ErrorId()));
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to parse XML content. Source content: [%1].",
                                detail::quote_source(text), e);
    }
}

std::string print(const TiXmlNode& node, const char* indent, const char* line_break) {
    return detail::print_node(node, indent, line_break);
}

std::string serialize(const xml_document_ptr_t& document, const char* indent, const char* line_break) {
    try {
        if (!document) {
            throw exc::runtime_exc_t("Not an XML node.");
        }
        return print(*document, indent, line_break);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to serialize XML document.", e);
    }
}

// Takes ownership of `child` and links it as the last child of `parent`; TinyXML deletes the
// child itself when it refuses it.
TiXmlNode* link_end_child(TiXmlNode* parent, std::unique_ptr<TiXmlNode> child) {
    TiXmlNode* linked = parent->LinkEndChild(child.release());
    if (linked == nullptr) {
        throw exc::runtime_exc_t("Failed to append XML node.");
    }
    return linked;
}

}  // namespace

namespace detail {

bool exceeds_nesting_limit(const std::string& text) {
    return element_nesting(text) > kMaxElementNesting;
}

std::string quote_source(const std::string& text) {
    if (text.size() <= kQuotedSourceLimit) {
        return text;
    }
    return text.substr(0, kQuotedSourceLimit) + "..., length: " + std::to_string(text.size());
}

TiXmlElement* require_element(const CXmlNode& node) {
    TiXmlElement* element = node.ToElement();
    if (element == nullptr) {
        throw exc::runtime_exc_t("Not an XML element.");
    }
    return element;
}

}  // namespace detail

xml_document_ptr_t CreateDocument() {
    return boost::make_shared<TiXmlDocument>();
}

xml_document_ptr_t CreateDocumentWithDeclaration(const std::string& version, const std::string& encoding,
                                                 const std::string& standalone) {
    xml_document_ptr_t document = CreateDocument();
    link_end_child(document.get(), std::make_unique<TiXmlDeclaration>(version, encoding, standalone));
    return document;
}

namespace {

// A new document with `text` parsed into it, `fatal` choosing the parser errors that fail it.
template <typename Fatal>
xml_document_ptr_t parse_new_document(const std::string& text, Fatal fatal, bool received = false) {
    xml_document_ptr_t document;
    try {
        document = CreateDocument();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to parse XML content. Source content: [%1].",
                                detail::quote_source(text), e);
    }
    parse_into(*document, text, fatal, received);
    return document;
}

}  // namespace

xml_document_ptr_t ParseDocument(const std::string& text) {
    return parse_new_document(text, [](int) { return true; });
}

xml_document_ptr_t ParseDocumentIgnoringErrors(const std::string& text) {
    return parse_new_document(text, [](int) { return false; });
}

bool NestsTooDeep(const std::string& text) {
    return detail::exceeds_nesting_limit(text);
}

xml_document_ptr_t ParseReceivedDocument(const std::string& text) {
    return parse_new_document(
        text, [](int) { return true; }, true);
}

xml_document_ptr_t ParseReceivedDocumentIgnoringErrors(const std::string& text) {
    return parse_new_document(
        text, [](int) { return false; }, true);
}

void ValidateXmlText(const std::string& text) {
    TiXmlDocument document;
    // This TinyXML has no out-of-memory id; the remaining three are chosen by meaning.
    parse_into(document, text, [](int id) {
        return id == TiXmlBase::TIXML_ERROR || id == TiXmlBase::TIXML_ERROR_OPENING_FILE ||
               id == TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY;
    });
}

std::string SerializeDocument(const xml_document_ptr_t& document) {
    return serialize(document, "", "");
}

std::string SerializeDocumentIndented(const xml_document_ptr_t& document) {
    return serialize(document, "    ", "\n");
}

namespace {

std::string outer_xml(const CXmlNode& node, const char* indent, const char* line_break) {
    try {
        if (node.IsNull()) {
            throw exc::runtime_exc_t("Not an XML node.");
        }
        return print(*node.GetNodePtr(), indent, line_break);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to get XML node outer text.", e);
    }
}

}  // namespace

std::string GetOuterXml(const CXmlNode& node) {
    return outer_xml(node, "", "");
}

std::string GetOuterXmlIndented(const CXmlNode& node) {
    return outer_xml(node, "    ", "\n");
}

std::string GetNodeName(const CXmlNode& node) {
    if (node.IsNull()) {
        throw exc::runtime_exc_t("Unable to retrieve name of the uninitialized node.");
    }
    return node.GetNodePtr()->ValueStr();
}

bool IsElement(const CXmlNode& node) {
    return node.ToElement() != nullptr;
}

void GetChildNodes(const CXmlNode& node, std::vector<CXmlNode>& children) {
    if (node.IsNull()) {
        return;
    }
    for (TiXmlNode* child = node.GetNodePtr()->FirstChild(); child != nullptr; child = child->NextSibling()) {
        children.emplace_back(node, child);
    }
}

CXmlNode GetFirstChildElement(const CXmlNode& node) {
    return CXmlNode(node, node.IsNull() ? nullptr : node.GetNodePtr()->FirstChildElement());
}

CXmlNode GetNextSiblingElement(const CXmlNode& owner, const CXmlNode& node) {
    return CXmlNode(owner, node.IsNull() ? nullptr : node.GetNodePtr()->NextSiblingElement());
}

CXmlNode FindChild(const CXmlNode& node, const std::string& name) {
    if (!node.IsNull()) {
        for (TiXmlNode* child = node.GetNodePtr()->FirstChild(); child != nullptr;
             child = child->NextSibling()) {
            if (child->Type() == TiXmlNode::TINYXML_ELEMENT && child->ValueStr() == name) {
                return CXmlNode(node, child);
            }
        }
    }
    return CXmlNode(node, nullptr);
}

CXmlNode GetChild(const CXmlNode& node, const std::string& name) {
    CXmlNode child = FindChild(node, name);
    if (child.IsNull()) {
        throw exc::runtime_exc_t("There is no node with the specified name: [%1].", name);
    }
    return child;
}

std::string GetChildText(const CXmlNode& node, const std::string& name) {
    return GetElementText(GetChild(node, name));
}

void RemoveChild(const CXmlNode& node, const std::string& name) {
    const CXmlNode child = FindChild(node, name);
    if (!child.IsNull()) {
        node.GetNodePtr()->RemoveChild(child.GetNodePtr());
    }
}

CXmlNode CreateChildElement(const CXmlNode& parent, const std::string& name) {
    if (parent.IsNull()) {
        throw exc::runtime_exc_t("Failed to create XML element [%1]. Parent node is not specified.", name);
    }
    return CXmlNode(parent, link_end_child(parent.GetNodePtr(), std::make_unique<TiXmlElement>(name)));
}

CXmlNode CreateChildElementWithText(const CXmlNode& parent, const std::string& name,
                                    const std::string& text) {
    CXmlNode element = CreateChildElement(parent, name);
    AppendText(element, text);
    return element;
}

std::string GetText(const CXmlNode& node) {
    const TiXmlElement* element = node.ToElement();
    if (element == nullptr) {
        return std::string();
    }
    for (const TiXmlNode* child = element->FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (const TiXmlText* text = child->ToText()) {
            return text->ValueStr();
        }
    }
    return std::string();
}

std::string GetElementText(const TiXmlElement* element) {
    if (element == nullptr) {
        return std::string();
    }
    const TiXmlNode* first = element->FirstChild();
    const TiXmlText* text = first != nullptr ? first->ToText() : nullptr;
    return text != nullptr ? text->ValueStr() : std::string();
}

std::string GetElementText(const CXmlNode& element) {
    return GetElementText(element.ToElement());
}

void AppendText(TiXmlElement* element, const std::string& text) {
    if (element == nullptr) {
        throw exc::runtime_exc_t("Not an XML element.");
    }
    link_end_child(element, std::make_unique<TiXmlText>(text));
}

void AppendText(const CXmlNode& element, const std::string& text) {
    AppendText(detail::require_element(element), text);
}

void AppendCData(const CXmlNode& element, const std::string& text) {
    auto cdata = std::make_unique<TiXmlText>(text);
    cdata->SetCDATA(true);
    link_end_child(detail::require_element(element), std::move(cdata));
}

}  // namespace xmlpp
