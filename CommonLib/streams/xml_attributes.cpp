#include "CommonLib/streams/xml_attributes.h"

#include <exception>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/xml_tree.h"
#include "CommonLib/text/guid.h"
#include "CommonLib/text/integer_parsing.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/text/string_ops.h"

namespace xmlpp {
namespace {

TiXmlElement* element_of(TiXmlElement* element) {
    if (element == nullptr) {
        throw exc::runtime_exc_t("Not an XML element.");
    }
    return element;
}

const TiXmlElement* element_of(const TiXmlElement* element) {
    if (element == nullptr) {
        throw exc::runtime_exc_t("Not an XML element.");
    }
    return element;
}

// Sets the attribute text; any failure gets the setters' message line.
void set_text(TiXmlElement* element, const std::string& name, const std::string& value) {
    try {
        element_of(element)->SetAttribute(name, value);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to set attribute value. Attribute: [%1]. Value: [%2].", name, value,
                                  e);
    }
}

const std::string* find(const TiXmlElement* element, const std::string& name) {
    return element_of(element)->Attribute(name);
}

[[noreturn]] void throw_not_specified(const std::string& name) {
    throw exc::runtime_exc_t("Attribute value is not specified. Attribute: [%1].", name);
}

uint64_t to_uint64(const std::string& text) {
    // Through the signed conversion: "-1" gives the all-ones value, larger texts clamp at 2^63 - 1.
    return static_cast<uint64_t>(util::str_to_llong(text));
}

}  // namespace

void SetAttribute(TiXmlElement* element, const std::string& name, const std::string& value) {
    set_text(element, name, value);
}
void SetAttribute(const CXmlNode& node, const std::string& name, const std::string& value) {
    set_text(node.ToElement(), name, value);
}

void SetIntAttribute(TiXmlElement* element, const std::string& name, int value) {
    try {
        element_of(element)->SetAttribute(name, value);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to set attribute value. Attribute: [%1]. Value: [%2].", name,
                                  util::to_string(value), e);
    }
}
void SetIntAttribute(const CXmlNode& node, const std::string& name, int value) {
    SetIntAttribute(node.ToElement(), name, value);
}

void SetInt32Attribute(TiXmlElement* element, const std::string& name, int32_t value) {
    set_text(element, name, util::to_string<int>(value));
}
void SetInt32Attribute(const CXmlNode& node, const std::string& name, int32_t value) {
    SetInt32Attribute(node.ToElement(), name, value);
}

void SetInt64Attribute(const CXmlNode& node, const std::string& name, int64_t value) {
    set_text(node.ToElement(), name, util::to_string<long>(value));
}

void SetUInt64Attribute(TiXmlElement* element, const std::string& name, uint64_t value) {
    set_text(element, name, util::to_string<unsigned long>(value));
}
void SetUInt64Attribute(const CXmlNode& node, const std::string& name, uint64_t value) {
    SetUInt64Attribute(node.ToElement(), name, value);
}

void SetBoolAttribute(TiXmlElement* element, const std::string& name, bool value) {
    set_text(element, name, util::bool_to_string(value));
}
void SetBoolAttribute(const CXmlNode& node, const std::string& name, bool value) {
    SetBoolAttribute(node.ToElement(), name, value);
}

void SetGuidAttribute(TiXmlElement* element, const std::string& name, const guid::guid_t& value) {
    try {
        element_of(element)->SetAttribute(name, value.ToAString());
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to set value of the GUID attribute '%1'.", name, e);
    }
}
void SetGuidAttribute(const CXmlNode& node, const std::string& name, const guid::guid_t& value) {
    SetGuidAttribute(node.ToElement(), name, value);
}

void RemoveAttribute(TiXmlElement* element, const std::string& name) {
    try {
        element_of(element)->RemoveAttribute(name);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to remove attribute. Attribute: [%1].", name, e);
    }
}
void RemoveAttribute(const CXmlNode& node, const std::string& name) {
    RemoveAttribute(node.ToElement(), name);
}

std::map<std::string, std::string> GetAllAttributes(const CXmlNode& node) {
    try {
        std::map<std::string, std::string> attributes;
        if (const TiXmlElement* element = node.ToElement()) {
            for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
                attributes[a->NameTStr()] = a->ValueStr();
            }
        }
        return attributes;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to get all attributes for element.", e);
    }
}

bool TryGetAttribute(const TiXmlElement* element, const std::string& name, std::string& out) {
    const std::string* value = find(element, name);
    if (value == nullptr) {
        return false;
    }
    out = *value;
    return true;
}
bool TryGetAttribute(const CXmlNode& node, const std::string& name, std::string& out) {
    return TryGetAttribute(node.ToElement(), name, out);
}

bool TakeAttribute(const CXmlNode& node, const std::string& name, std::string& out) {
    const std::string* value = find(node.ToElement(), name);
    if (value == nullptr) {
        return false;
    }
    // TinyXML lends its attribute strings out as const only; the string itself is not.
    std::string taken;
    taken.swap(const_cast<std::string&>(*value));
    out.swap(taken);
    return true;
}

bool GetAttribute(const TiXmlElement* element, const std::string& name, std::string& out,
                  const std::string& default_value) {
    if (TryGetAttribute(element, name, out)) {
        return true;
    }
    out = default_value;
    return false;
}
bool GetAttribute(const CXmlNode& node, const std::string& name, std::string& out,
                  const std::string& default_value) {
    return GetAttribute(node.ToElement(), name, out, default_value);
}

std::string GetAttribute(const TiXmlElement* element, const std::string& name) {
    const std::string* value = find(element, name);
    if (value == nullptr) {
        throw_not_specified(name);
    }
    return *value;
}
std::string GetAttribute(const CXmlNode& node, const std::string& name) {
    return GetAttribute(node.ToElement(), name);
}

bool TryGetBoolAttribute(const TiXmlElement* element, const std::string& name, bool& out) {
    const std::string* value = find(element, name);
    if (value == nullptr) {
        return false;
    }
    out = util::parse_bool(*value);
    return true;
}
bool TryGetBoolAttribute(const CXmlNode& node, const std::string& name, bool& out) {
    return TryGetBoolAttribute(node.ToElement(), name, out);
}

bool GetBoolAttribute(const TiXmlElement* element, const std::string& name) {
    const std::string* value = find(element, name);
    if (value == nullptr) {
        throw exc::runtime_exc_t("Value of the XML attribute '%1' is not defined.", name);
    }
    return util::parse_bool(*value);
}
bool GetBoolAttribute(const CXmlNode& node, const std::string& name) {
    return GetBoolAttribute(node.ToElement(), name);
}

bool TryGetIntAttribute(const TiXmlElement* element, const std::string& name, int& out) {
    int value = 0;
    if (element_of(element)->QueryIntAttribute(name, &value) != TIXML_SUCCESS) {
        return false;
    }
    out = value;
    return true;
}
bool TryGetIntAttribute(const CXmlNode& node, const std::string& name, int& out) {
    return TryGetIntAttribute(node.ToElement(), name, out);
}

bool GetIntAttribute(const TiXmlElement* element, const std::string& name, int& out, int default_value) {
    if (TryGetIntAttribute(element, name, out)) {
        return true;
    }
    out = default_value;
    return false;
}
bool GetIntAttribute(const CXmlNode& node, const std::string& name, int& out, int default_value) {
    return GetIntAttribute(node.ToElement(), name, out, default_value);
}

int GetIntAttribute(const TiXmlElement* element, const std::string& name) {
    int value = 0;
    switch (element_of(element)->QueryIntAttribute(name, &value)) {
        case TIXML_SUCCESS:
            return value;
        case TIXML_NO_ATTRIBUTE:
            throw_not_specified(name);
        default:
            throw exc::runtime_exc_t("Unexpected type of the attribute. Attribute: [%1].", name);
    }
}
int GetIntAttribute(const CXmlNode& node, const std::string& name) {
    return GetIntAttribute(node.ToElement(), name);
}

int ParseIntAttribute(const TiXmlElement* element, const std::string& name) {
    return util::from_string<int>(GetAttribute(element, name));
}
int ParseIntAttribute(const CXmlNode& node, const std::string& name) {
    return ParseIntAttribute(node.ToElement(), name);
}

bool TryGetUInt64Attribute(const TiXmlElement* element, const std::string& name, uint64_t& out) {
    const std::string* value = find(element, name);
    if (value == nullptr) {
        return false;
    }
    out = to_uint64(*value);
    return true;
}
bool TryGetUInt64Attribute(const CXmlNode& node, const std::string& name, uint64_t& out) {
    return TryGetUInt64Attribute(node.ToElement(), name, out);
}

uint64_t GetUInt64Attribute(const TiXmlElement* element, const std::string& name) {
    try {
        return to_uint64(GetAttribute(element, name));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to retrieve value of the UInt64 attribute '%1'.", name, e);
    }
}
uint64_t GetUInt64Attribute(const CXmlNode& node, const std::string& name) {
    return GetUInt64Attribute(node.ToElement(), name);
}

int64_t GetInt64Attribute(const CXmlNode& node, const std::string& name) {
    try {
        return util::from_string<long>(GetAttribute(node, name));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to retrieve value of the Int64 attribute '%1'.", name, e);
    }
}

guid::guid_t GetGuidAttribute(const TiXmlElement* element, const std::string& name) {
    try {
        guid::guid_t value;
        value.FromAString(GetAttribute(element, name));
        return value;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to retrieve value of the GUID attribute '%1'.", name, e);
    }
}
guid::guid_t GetGuidAttribute(const CXmlNode& node, const std::string& name) {
    return GetGuidAttribute(node.ToElement(), name);
}

}  // namespace xmlpp
