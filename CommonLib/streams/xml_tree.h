// The XML documents of the system (commands, arguments and results, records, policies,
// configuration files) are created, parsed, navigated and printed through these functions
// of the xmlpp wrapper over TinyXML. Printing has two fixed styles: compact (no indentation,
// no line breaks, every byte below 32 written as a character reference, so that a document
// without CDATA or comments is one line) for protocols and stored text, and indented (four
// blanks per level, "\n" line ends) for files that people read:
//
//   xmlpp::xml_document_ptr_t doc = xmlpp::CreateDocument();
//   xmlpp::CXmlNode a = xmlpp::CreateChildElement(xmlpp::CXmlNode(doc), "a");
//   xmlpp::SetAttribute(xmlpp::CreateChildElement(a, "b"), "x", "1");        // xml_attributes.h
//   xmlpp::SerializeDocument(doc);           // <a><b x="1" /></a>
//   xmlpp::SerializeDocumentIndented(doc);   // "<a>\n    <b x=\"1\" />\n</a>\n"
//
// Names are compared exactly, byte for byte, against the tags of elements. Look-ups by name
// match elements only: a comment or a text node whose text equals the name is never taken for
// the element, so "<!--a--><a/>" finds the element a.
// Texts are UTF-8. Failures are exceptions (texts at each function); a failed parse leaves
// nothing behind. A document is used by one thread at a time.
#pragma once

#include <string>
#include <vector>

#include "CommonLib/streams/xml_node.h"

namespace xmlpp {

// ---- Documents -----------------------------------------------------------------------------

// A new empty document.
xml_document_ptr_t CreateDocument();
// A new document whose first child is the declaration <?xml version=... encoding=...
// standalone=... ?> (empty items left out when printed).
xml_document_ptr_t CreateDocumentWithDeclaration(const std::string& version, const std::string& encoding,
                                                 const std::string& standalone);
// Parses the whole text (up to a zero byte, TinyXML's own encoding detection). A TinyXML
// error raises exc::exc_base_t "XML error: [%1]. Error code: [%2]." with TinyXML's
// description and its numeric id (those of the TinyXML build in use: Debian's 2.6.2 numbers
// "Error document empty." 12). Elements nested more than 4096 levels deep are refused before
// TinyXML sees the text, whose recursion would overflow the stack: "XML error: [Elements are
// nested more than 4096 levels deep.]. Error code: [1]." (TinyXML's general error id). Every
// failure gets the trace line "Failed to parse XML content. Source content: [%1]." with the text,
// or for a text longer than 128 bytes its first 128 bytes followed by "..., length: " and the
// full length. A "&" that starts no reference, which TinyXML drops from element text and
// attribute values ("<g>a & b</g>" would read as "a  b"), is kept as written: "a & b", printed
// "a &amp; b" (detail/xml_stray_ampersands.h); so do the other parses below.
xml_document_ptr_t ParseDocument(const std::string& text);
// Parses as ParseDocument, but keeps whatever tree TinyXML built when it reports an error (the
// command protocol goes by the elements and attributes it finds, not by the parser's status):
// "<a/><b" gives the element a. Only the nesting refusal raises, with ParseDocument's texts.
xml_document_ptr_t ParseDocumentIgnoringErrors(const std::string& text);
// Parse a text that a peer sent as ParseDocument and ParseDocumentIgnoringErrors do, with a bound
// on the part of it that TinyXML reads into nodes of its own, which cost up to some fifty times
// their bytes: a text of 64 KiB or more whose markup (what is left once its attribute values of
// 4 KiB or more are taken out, which are moved into the tree, not copied) passes 256 KiB, or
// whose values cannot be taken out, is refused before TinyXML reads it, and before anything of it
// is copied, also when errors are ignored: "XML error: [The text of %1 bytes holds %2 bytes
// besides its long attribute values, more than the 262144 that a received text may hold.]. Error
// code: [1]." So such a text's tree costs no more than the text itself and some 13 MiB.
xml_document_ptr_t ParseReceivedDocument(const std::string& text);
xml_document_ptr_t ParseReceivedDocumentIgnoringErrors(const std::string& text);
// Whether the parses refuse `text` for nesting elements too deep, told without parsing it.
bool NestsTooDeep(const std::string& text);
// Parses into a temporary document; raises as ParseDocument, but only for TinyXML's general
// error (the nesting refusal included), a file that could not be opened and an empty document;
// other parse errors pass.
void ValidateXmlText(const std::string& text);
// The compact / indented text of the whole document. Failures get the trace line "Failed to
// serialize XML document.".
std::string SerializeDocument(const xml_document_ptr_t& document);
std::string SerializeDocumentIndented(const xml_document_ptr_t& document);
// The compact text of the node and its subtree. A null handle raises exc::runtime_exc_t
// "Not an XML node."; every failure gets the trace line "Failed to get XML node outer text.".
std::string GetOuterXml(const CXmlNode& node);
// The same, indented as SerializeDocumentIndented indents.
std::string GetOuterXmlIndented(const CXmlNode& node);

// ---- Navigation ----------------------------------------------------------------------------

// The node's value; a null handle raises exc::runtime_exc_t "Unable to retrieve name of the
// uninitialized node.".
std::string GetNodeName(const CXmlNode& node);
// Whether the node is an element (false for a null handle).
bool IsElement(const CXmlNode& node);
// Appends a handle for every child of any kind, in document order (nothing for a null handle).
void GetChildNodes(const CXmlNode& node, std::vector<CXmlNode>& children);
// The first child that is an element; a null handle when there is none.
CXmlNode GetFirstChildElement(const CXmlNode& node);
// The next sibling of `node` that is an element, sharing the owner's document; a null handle
// when there is none or `node` is null.
CXmlNode GetNextSiblingElement(const CXmlNode& owner, const CXmlNode& node);
// The first child element named `name`; a null handle (sharing the document) when there is
// none or `node` is null.
CXmlNode FindChild(const CXmlNode& node, const std::string& name);
// FindChild, but none raises exc::runtime_exc_t "There is no node with the specified name: [%1].".
CXmlNode GetChild(const CXmlNode& node, const std::string& name);
// GetChild, then the element text of that child.
std::string GetChildText(const CXmlNode& node, const std::string& name);
// Removes and deletes the first child element named `name` with its subtree; handles on it must no
// longer be used. Nothing happens when there is none or `node` is null.
void RemoveChild(const CXmlNode& node, const std::string& name);

// ---- Building and text ---------------------------------------------------------------------

// Appends a new element `name` as the parent's last child. A null parent raises
// exc::runtime_exc_t "Failed to create XML element [%1]. Parent node is not specified.".
CXmlNode CreateChildElement(const CXmlNode& parent, const std::string& name);
// CreateChildElement, then AppendText(new element, text).
CXmlNode CreateChildElementWithText(const CXmlNode& parent, const std::string& name, const std::string& text);
// The value of the first child that is a text node (CDATA included), over all children in
// order; "" when there is none, when the node is no element or is null.
std::string GetText(const CXmlNode& node);
// The value of the element's first child when that child is a text node; "" otherwise (also
// for a null handle).
std::string GetElementText(const CXmlNode& element);
std::string GetElementText(const TiXmlElement* element);
// Appends a text node (escaped when printed) / a CDATA section as the element's last child. A
// handle that is not an element raises exc::runtime_exc_t "Not an XML element.".
void AppendText(const CXmlNode& element, const std::string& text);
void AppendText(TiXmlElement* element, const std::string& text);
void AppendCData(const CXmlNode& element, const std::string& text);

namespace detail {
// Whether `text` nests elements deeper than TinyXML may recurse (the limit of ParseDocument).
bool exceeds_nesting_limit(const std::string& text);
// The source text as the parse trace line quotes it.
std::string quote_source(const std::string& text);
// The node's element; a handle that is not an element raises "Not an XML element.".
TiXmlElement* require_element(const CXmlNode& node);
}  // namespace detail

}  // namespace xmlpp
