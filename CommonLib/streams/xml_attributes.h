// Typed attribute operations of the xmlpp wrapper: nearly every value of the system's XML
// lives in an attribute (command arguments, stored records, configuration sections).
//
//   xmlpp::SetBoolAttribute(item, "enabled", true);            // enabled="true"
//   const int count = xmlpp::GetIntAttribute(item, "count");   // required: throws when absent
//   std::string name;
//   if (xmlpp::TryGetAttribute(item, "name", name)) { ... }
//
// Every operation takes the element as a node handle (CXmlNode, xml_node.h) or as a TinyXML
// element; SetInt64Attribute, GetInt64Attribute and GetAllAttributes only as a handle. Names
// are matched exactly. Setting an existing attribute replaces its value in place, a new one is
// appended, so attributes print in insertion order. A handle that is not an element raises
// exc::runtime_exc_t "Not an XML element." (which a setter wraps like any other failure).
//
// Reading rules:
// - boolean: "true" in any case gives true, "false" in any case and "0" give false, any other
//   text ("" included) gives true (util::parse_bool);
// - int: TinyXML's "%d" reading: leading blanks and a sign accepted, the first digits taken,
//   the rest ignored; a text that does not start with a number holds none;
// - unsigned 64-bit: util::str_to_llong taken as unsigned, so "-1" gives 2^64 - 1 and values
//   beyond 2^63 - 1 give 2^63 - 1.
//
// Failures are exceptions (texts below); a failed setter leaves the element as TinyXML left
// it. A document is used by one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "CommonLib/streams/xml_node.h"

namespace guid {
class guid_t;
}  // namespace guid

namespace xmlpp {

// ---- Setters -------------------------------------------------------------------------------
// Any failure gets the message line "Failed to set attribute value. Attribute: [%1]. Value:
// [%2]." (name, value text); the GUID setter the trace line "Failed to set value of the GUID
// attribute '%1'." instead.

void SetAttribute(TiXmlElement* element, const std::string& name, const std::string& value);
void SetAttribute(const CXmlNode& node, const std::string& name, const std::string& value);
// Decimal as TinyXML's "%d".
void SetIntAttribute(TiXmlElement* element, const std::string& name, int value);
void SetIntAttribute(const CXmlNode& node, const std::string& name, int value);
// Decimal through util::to_string (the same texts as SetIntAttribute for int).
void SetInt32Attribute(TiXmlElement* element, const std::string& name, int32_t value);
void SetInt32Attribute(const CXmlNode& node, const std::string& name, int32_t value);
void SetInt64Attribute(const CXmlNode& node, const std::string& name, int64_t value);
void SetUInt64Attribute(TiXmlElement* element, const std::string& name, uint64_t value);
void SetUInt64Attribute(const CXmlNode& node, const std::string& name, uint64_t value);
// "true" / "false".
void SetBoolAttribute(TiXmlElement* element, const std::string& name, bool value);
void SetBoolAttribute(const CXmlNode& node, const std::string& name, bool value);
// The braced lower-case GUID text.
void SetGuidAttribute(TiXmlElement* element, const std::string& name, const guid::guid_t& value);
void SetGuidAttribute(const CXmlNode& node, const std::string& name, const guid::guid_t& value);

// ---- Removal and listing -------------------------------------------------------------------

// Removes the attribute when present. A failure gets the message line "Failed to remove
// attribute. Attribute: [%1].".
void RemoveAttribute(TiXmlElement* element, const std::string& name);
void RemoveAttribute(const CXmlNode& node, const std::string& name);
// Every attribute ordered by name; a node that is not an element gives an empty map. A failure
// gets the trace line "Failed to get all attributes for element.".
std::map<std::string, std::string> GetAllAttributes(const CXmlNode& node);

// ---- Getters -------------------------------------------------------------------------------

// Present: true and `out` = the value; absent: false, `out` unchanged.
bool TryGetAttribute(const TiXmlElement* element, const std::string& name, std::string& out);
bool TryGetAttribute(const CXmlNode& node, const std::string& name, std::string& out);
// Present: true, and `out` takes the value over without a copy (the attribute stays, empty);
// absent: false, `out` unchanged. For readers that are done with the tree.
bool TakeAttribute(const CXmlNode& node, const std::string& name, std::string& out);
// Present: true and `out` = the value; absent: false and `out` = `default_value`.
bool GetAttribute(const TiXmlElement* element, const std::string& name, std::string& out,
                  const std::string& default_value);
bool GetAttribute(const CXmlNode& node, const std::string& name, std::string& out,
                  const std::string& default_value);
// The value; absent raises exc::runtime_exc_t "Attribute value is not specified. Attribute: [%1].".
std::string GetAttribute(const TiXmlElement* element, const std::string& name);
std::string GetAttribute(const CXmlNode& node, const std::string& name);

// Present: true and `out` by the boolean rule; absent: false, `out` unchanged.
bool TryGetBoolAttribute(const TiXmlElement* element, const std::string& name, bool& out);
bool TryGetBoolAttribute(const CXmlNode& node, const std::string& name, bool& out);
// The boolean rule; absent raises exc::runtime_exc_t "Value of the XML attribute '%1' is not defined.".
bool GetBoolAttribute(const TiXmlElement* element, const std::string& name);
bool GetBoolAttribute(const CXmlNode& node, const std::string& name);

// True and `out` = the number when the attribute holds one; false and `out` unchanged when it
// is absent or holds no number.
bool TryGetIntAttribute(const TiXmlElement* element, const std::string& name, int& out);
bool TryGetIntAttribute(const CXmlNode& node, const std::string& name, int& out);
// True and `out` = the number; otherwise false and `out` = `default_value`.
bool GetIntAttribute(const TiXmlElement* element, const std::string& name, int& out, int default_value);
bool GetIntAttribute(const CXmlNode& node, const std::string& name, int& out, int default_value);
// The number. Absent: "Attribute value is not specified. Attribute: [%1]."; no number:
// exc::runtime_exc_t "Unexpected type of the attribute. Attribute: [%1].".
int GetIntAttribute(const TiXmlElement* element, const std::string& name);
int GetIntAttribute(const CXmlNode& node, const std::string& name);
// The required value through util::from_string<int>: 0 when nothing parses.
int ParseIntAttribute(const TiXmlElement* element, const std::string& name);
int ParseIntAttribute(const CXmlNode& node, const std::string& name);

// Present: true and `out` by the unsigned 64-bit rule (a text without digits raises
// util::str_to_llong's exception); absent: false, `out` unchanged.
bool TryGetUInt64Attribute(const TiXmlElement* element, const std::string& name, uint64_t& out);
bool TryGetUInt64Attribute(const CXmlNode& node, const std::string& name, uint64_t& out);
// The required value by the unsigned 64-bit rule; any failure gets the trace line "Failed to
// retrieve value of the UInt64 attribute '%1'.".
uint64_t GetUInt64Attribute(const TiXmlElement* element, const std::string& name);
uint64_t GetUInt64Attribute(const CXmlNode& node, const std::string& name);
// The required value through util::from_string<long> (0 when nothing parses); a failure gets
// the trace line "Failed to retrieve value of the Int64 attribute '%1'.".
int64_t GetInt64Attribute(const CXmlNode& node, const std::string& name);
// The required value through guid::guid_t::FromAString; a failure gets the trace line "Failed
// to retrieve value of the GUID attribute '%1'.".
guid::guid_t GetGuidAttribute(const TiXmlElement* element, const std::string& name);
guid::guid_t GetGuidAttribute(const CXmlNode& node, const std::string& name);

}  // namespace xmlpp
