// The value layer of the xmlpp wrapper: one getter and one setter per value type over element
// attributes (text, integers, GUID, boolean, date-time, binary), child look-ups and string lists
// (a container element holding one item element per string):
//
//   xmlpp::SetUInt64Value(share, "size", 5);                        // size="5"
//   xmlpp::WriteStringList(share, "Hosts", {"a", "b"});
//   // <Hosts><String value="a" /><String value="b" /></Hosts>
//   const std::vector<std::string> hosts = xmlpp::ReadStringList(share, "Hosts");
//
// Getters read a required attribute: a missing one raises exc::runtime_exc_t "Attribute value is
// not specified. Attribute: [%1].". Setters fail as xmlpp::SetAttribute does. Names are matched
// exactly. A document is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CommonLib/streams/xml_node.h"

namespace datetime {
class CDateTime;
}  // namespace datetime
namespace guid {
class guid_t;
}  // namespace guid

namespace xmlpp {

// The default item element and attribute names of the string lists; the text form of dates.
extern const char* const kStringListItemName;       // "String"
extern const char* const kStringListAttributeName;  // "value"
extern const char* const kDateTimeFormat;           // "%Y-%m-%d %H:%M:%S"

// ---- Nodes ---------------------------------------------------------------------------------

// xmlpp::GetNodeName; a failure writes the error lines "Failed to get XML node name safe." and
// the exception's text to the general log section and gives "". Never throws.
std::string GetNodeNameSafe(const CXmlNode& node) noexcept;
// CreateChildElement / CreateChildElementWithText.
CXmlNode AddChild(const CXmlNode& node, const std::string& name);
CXmlNode AddChildWithText(const CXmlNode& node, const std::string& name, const std::string& text);
// Whether a child element is named `name` / the attribute is present.
bool HasChild(const CXmlNode& node, const std::string& name);
bool HasAttribute(const CXmlNode& node, const std::string& name);
// Every child in document order / the child elements named `name`.
std::vector<CXmlNode> GetChildNodeList(const CXmlNode& node);
std::vector<CXmlNode> FindChildren(const CXmlNode& node, const std::string& name);
// The first child element named `name`; none raises exc::runtime_exc_t "No XML node with name [%1] found
// inside node [%2]." with the name and GetNodeNameSafe(node).
CXmlNode GetChildNode(const CXmlNode& node, const std::string& name);

// ---- Attribute values ----------------------------------------------------------------------

std::string GetAttributeValue(const CXmlNode& node, const std::string& name);
// util::from_string<unsigned long long>: 0 when nothing parses.
uint64_t GetUInt64Value(const CXmlNode& node, const std::string& name);
// util::str_to_llong base 10: an empty text raises "Cannot convert string value to signed
// integer. Given string: [%1].", text without digits gives 0.
int64_t GetInt64Value(const CXmlNode& node, const std::string& name);
// The GUID text (braces optional); a bad text raises the GUID parser's error.
guid::guid_t GetGuidValue(const CXmlNode& node, const std::string& name);
// util::parse_bool: "false" in any case and "0" give false, anything else true.
bool GetBoolValue(const CXmlNode& node, const std::string& name);
// datetime::CDateTime::Parse(text, format, utc); a failure gets the trace line "Failed to parse
// attribute value(%1) to date time: %1 in node: %2" (the value, the attribute name).
datetime::CDateTime GetDateTimeValue(const CXmlNode& node, const std::string& name, const std::string& format,
                                     bool utc);
// Base64 (util::base64_decode).
std::vector<char> GetBinaryValue(const CXmlNode& node, const std::string& name);

void SetAttributeValue(const CXmlNode& node, const std::string& name, const std::string& value);
// Decimal texts.
void SetUInt64Value(const CXmlNode& node, const std::string& name, uint64_t value);
void SetUInt32Value(const CXmlNode& node, const std::string& name, uint32_t value);
// The size as a signed 64-bit decimal.
void SetSizeValue(const CXmlNode& node, const std::string& name, size_t value);
// The braced lower-case GUID text.
void SetGuidValue(const CXmlNode& node, const std::string& name, const guid::guid_t& value);
// "true" / "false".
void SetBoolValue(const CXmlNode& node, const std::string& name, bool value);
// value.ToString(format).
void SetDateTimeValue(const CXmlNode& node, const std::string& name, const datetime::CDateTime& value,
                      const std::string& format);
// Base64 without line breaks; no bytes give "".
void SetBinaryValue(const CXmlNode& node, const std::string& name, const std::vector<char>& value);

// ---- Text ----------------------------------------------------------------------------------

// xmlpp::GetText / AppendText; AppendCData with the bytes as text; GetText as bytes.
std::string GetTextValue(const CXmlNode& node);
void AppendTextValue(const CXmlNode& node, const std::string& text);
void AppendCDataBytes(const CXmlNode& node, const std::vector<char>& bytes);
std::vector<char> GetTextBytes(const CXmlNode& node);

// ---- String lists --------------------------------------------------------------------------

// Adds the container element, then one item element per string with the string in the attribute
// (WriteStringList) or as its text (WriteTextList), in order.
void WriteStringList(const CXmlNode& node, const std::string& container, const std::string& item,
                     const std::string& attribute, const std::vector<std::string>& strings);
void WriteStringList(const CXmlNode& node, const std::string& container,
                     const std::vector<std::string>& strings);
void WriteTextList(const CXmlNode& node, const std::string& container, const std::string& item,
                   const std::vector<std::string>& strings);
// GetChildNode(node, container), then the required attribute / the text of every child named
// `item`, in order. The IfPresent forms give an empty list when there is no container.
std::vector<std::string> ReadStringList(const CXmlNode& node, const std::string& container,
                                        const std::string& item, const std::string& attribute);
std::vector<std::string> ReadStringList(const CXmlNode& node, const std::string& container);
std::vector<std::string> ReadTextList(const CXmlNode& node, const std::string& container,
                                      const std::string& item);
std::vector<std::string> ReadStringListIfPresent(const CXmlNode& node, const std::string& container,
                                                 const std::string& item, const std::string& attribute);
std::vector<std::string> ReadStringListIfPresent(const CXmlNode& node, const std::string& container);
std::vector<std::string> ReadTextListIfPresent(const CXmlNode& node, const std::string& container,
                                               const std::string& item);

}  // namespace xmlpp
