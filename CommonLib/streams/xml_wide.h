// Wide-text forms of the xmlpp wrapper, for the command protocol's invoke-argument trees, whose
// method names, argument names and values are wide strings. Each helper converts its wide
// arguments to UTF-8 (util::wide_to_utf8), calls the narrow operation (xml_tree.h,
// xml_attributes.h) and converts a text result back (util::utf8_to_wide):
//
//   xmlpp::xml_document_ptr_t args = xmlpp::CreateDocument();
//   xmlpp::CXmlNode root = xmlpp::CreateRootElement(args, L"InputArguments");
//   xmlpp::SetAttributeW(root, L"name", L"caf\u00e9");                 // stored as UTF-8
//   const std::wstring xml = xmlpp::SerializeDocumentW(args);          // compact, one line
//
// Failures are those of the narrow operations, raised with the UTF-8 names and values, the
// conversion errors of the text functions, and the texts named below. A document is used by
// one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CommonLib/streams/xml_node.h"

namespace guid {
class guid_t;
}  // namespace guid

namespace xmlpp {

// ---- Documents and text --------------------------------------------------------------------

xml_document_ptr_t ParseDocumentW(const std::wstring& text);
// The compact text.
std::wstring SerializeDocumentW(const xml_document_ptr_t& document);
// The compact text of the node and its subtree; a null handle raises exc::runtime_exc_t "XML
// node is null" (without a trace line).
std::wstring GetOuterXmlW(const CXmlNode& node);

// ---- Navigation and building ---------------------------------------------------------------

CXmlNode CreateChildElementW(const CXmlNode& parent, const std::wstring& name);
CXmlNode GetChildW(const CXmlNode& node, const std::wstring& name);
CXmlNode FindChildW(const CXmlNode& node, const std::wstring& name);
std::wstring GetNodeNameW(const CXmlNode& node);
std::wstring GetElementTextW(const CXmlNode& node);
void AppendTextW(const CXmlNode& node, const std::wstring& text);
// Appends, in document order, every child element named `name` (exact, byte-wise on UTF-8);
// `children` is not cleared first.
void GetChildrenByNameW(const CXmlNode& node, const std::wstring& name, std::vector<CXmlNode>& children);
// Deletes every child of the node (handles on them must no longer be used); a null handle is
// left alone.
void ClearChildren(const CXmlNode& node);
// Appends a deep copy of `child` (of any document) under `parent` and returns a handle on the
// copy, sharing the parent's document. Either handle null raises exc::runtime_exc_t "XML node is
// null"; a document node is not inserted: nothing is appended and the result is a null handle.
CXmlNode InsertChildCopy(const CXmlNode& parent, const CXmlNode& child);

// ---- Attributes ----------------------------------------------------------------------------

bool HasAttributeW(const CXmlNode& node, const std::wstring& name);
void SetAttributeW(const CXmlNode& node, const std::wstring& name, const std::wstring& value);
// The required value ("Attribute value is not specified. Attribute: [%1]." when absent).
std::wstring GetAttributeW(const CXmlNode& node, const std::wstring& name);
// Present: true and `out` = the value; absent: false, `out` unchanged.
bool TryGetAttributeW(const CXmlNode& node, const std::wstring& name, std::wstring& out);
void SetBoolAttributeW(const CXmlNode& node, const std::wstring& name, bool value);
bool GetBoolAttributeW(const CXmlNode& node, const std::wstring& name);
void SetIntAttributeW(const CXmlNode& node, const std::wstring& name, int value);
int GetIntAttributeW(const CXmlNode& node, const std::wstring& name);
int ParseIntAttributeW(const CXmlNode& node, const std::wstring& name);
void SetUInt64AttributeW(const CXmlNode& node, const std::wstring& name, uint64_t value);
uint64_t GetUInt64AttributeW(const CXmlNode& node, const std::wstring& name);
// 0 when the attribute is absent; a present one is read as GetUInt64AttributeW and fails alike.
uint64_t GetUInt64AttributeOrZeroW(const CXmlNode& node, const std::wstring& name);
void SetGuidAttributeW(const CXmlNode& node, const std::wstring& name, const guid::guid_t& value);
guid::guid_t GetGuidAttributeW(const CXmlNode& node, const std::wstring& name);

// ---- Invoke-argument trees (document handles) ----------------------------------------------

// The document node; a null document raises exc::runtime_exc_t "Failed to convert document to
// node".
CXmlNode DocumentToNode(const xml_document_ptr_t& document);
// A new element at the top of the document; a null document raises exc::runtime_exc_t "Failed
// to create XML element [%1]. Parent node is not specified." (the UTF-8 name).
CXmlNode CreateRootElement(const xml_document_ptr_t& document, const std::wstring& name);
// The first top-level element named `name`; none (or a null document) raises
// exc::runtime_exc_t "Can't get child with name %1" with the name in the locale's multibyte form
// (util::wide_to_mb, whose failure replaces it).
CXmlNode GetDocumentChildW(const xml_document_ptr_t& document, const std::wstring& name);
// A new document from the whole file (TinyXML's encoding detection, line ends normalised to
// "\n" as TinyXML's loader does). A file that cannot be read, does not parse, or nests elements
// deeper than ParseDocument accepts raises exc::runtime_exc_t "Cannot load file '%1'" (the UTF-8
// path).
xml_document_ptr_t LoadDocumentFromFile(const std::wstring& path);

}  // namespace xmlpp
