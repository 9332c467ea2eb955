#include "CommonLib/streams/xml_values.h"

#include <exception>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_exception.h"
#include "CommonLib/streams/xml_attributes.h"
#include "CommonLib/streams/xml_tree.h"
#include "CommonLib/text/base64.h"
#include "CommonLib/text/datetime/date_time.h"
#include "CommonLib/text/guid.h"
#include "CommonLib/text/integer_parsing.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/text/string_ops.h"

namespace xmlpp {

const char* const kStringListItemName = "String";
const char* const kStringListAttributeName = "value";
const char* const kDateTimeFormat = "%Y-%m-%d %H:%M:%S";

std::string GetNodeNameSafe(const CXmlNode& node) noexcept {
    try {
        return GetNodeName(node);
    } catch (const std::exception& e) {
        logging::log_exception("Failed to get XML node name safe.", e);
    } catch (...) {
    }
    return std::string();
}

CXmlNode AddChild(const CXmlNode& node, const std::string& name) {
    return CreateChildElement(node, name);
}

CXmlNode AddChildWithText(const CXmlNode& node, const std::string& name, const std::string& text) {
    return CreateChildElementWithText(node, name, text);
}

bool HasChild(const CXmlNode& node, const std::string& name) {
    return !FindChild(node, name).IsNull();
}

bool HasAttribute(const CXmlNode& node, const std::string& name) {
    std::string value;
    return TryGetAttribute(node, name, value);
}

std::vector<CXmlNode> GetChildNodeList(const CXmlNode& node) {
    std::vector<CXmlNode> children;
    GetChildNodes(node, children);
    return children;
}

std::vector<CXmlNode> FindChildren(const CXmlNode& node, const std::string& name) {
    std::vector<CXmlNode> found;
    for (const CXmlNode& child : GetChildNodeList(node)) {
        if (IsElement(child) && child.GetNodePtr()->ValueStr() == name) {
            found.push_back(child);
        }
    }
    return found;
}

CXmlNode GetChildNode(const CXmlNode& node, const std::string& name) {
    const std::vector<CXmlNode> found = FindChildren(node, name);
    if (found.empty()) {
        throw exc::runtime_exc_t("No XML node with name [%1] found inside node [%2].", name,
                                 GetNodeNameSafe(node));
    }
    return found.front();
}

std::string GetAttributeValue(const CXmlNode& node, const std::string& name) {
    return GetAttribute(node, name);
}

uint64_t GetUInt64Value(const CXmlNode& node, const std::string& name) {
    return util::from_string<unsigned long long>(GetAttribute(node, name));
}

int64_t GetInt64Value(const CXmlNode& node, const std::string& name) {
    return util::str_to_llong(GetAttribute(node, name), 10);
}

guid::guid_t GetGuidValue(const CXmlNode& node, const std::string& name) {
    return guid::guid_t(GetAttribute(node, name));
}

bool GetBoolValue(const CXmlNode& node, const std::string& name) {
    return util::parse_bool(GetAttribute(node, name));
}

datetime::CDateTime GetDateTimeValue(const CXmlNode& node, const std::string& name, const std::string& format,
                                     bool utc) {
    const std::string text = GetAttribute(node, name);
    try {
        return datetime::CDateTime::Parse(text, format, utc);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to parse attribute value(%1) to date time: %1 in node: %2", text,
                                name, e);
    }
}

std::vector<char> GetBinaryValue(const CXmlNode& node, const std::string& name) {
    std::vector<char> bytes;
    util::base64_decode(GetAttribute(node, name), bytes);
    return bytes;
}

void SetAttributeValue(const CXmlNode& node, const std::string& name, const std::string& value) {
    SetAttribute(node, name, value);
}

void SetUInt64Value(const CXmlNode& node, const std::string& name, uint64_t value) {
    SetAttribute(node, name, util::to_string(value));
}

void SetUInt32Value(const CXmlNode& node, const std::string& name, uint32_t value) {
    SetAttribute(node, name, util::to_string(value));
}

void SetSizeValue(const CXmlNode& node, const std::string& name, size_t value) {
    SetAttribute(node, name, util::to_string(static_cast<int64_t>(value)));
}

void SetGuidValue(const CXmlNode& node, const std::string& name, const guid::guid_t& value) {
    SetAttribute(node, name, value.ToAString());
}

void SetBoolValue(const CXmlNode& node, const std::string& name, bool value) {
    SetAttribute(node, name, value ? "true" : "false");
}

void SetDateTimeValue(const CXmlNode& node, const std::string& name, const datetime::CDateTime& value,
                      const std::string& format) {
    SetAttribute(node, name, value.ToString(format));
}

void SetBinaryValue(const CXmlNode& node, const std::string& name, const std::vector<char>& value) {
    SetAttribute(node, name, util::base64_encode(value));
}

std::string GetTextValue(const CXmlNode& node) {
    return GetText(node);
}

void AppendTextValue(const CXmlNode& node, const std::string& text) {
    AppendText(node, text);
}

void AppendCDataBytes(const CXmlNode& node, const std::vector<char>& bytes) {
    AppendCData(node, std::string(bytes.begin(), bytes.end()));
}

std::vector<char> GetTextBytes(const CXmlNode& node) {
    const std::string text = GetText(node);
    return std::vector<char>(text.begin(), text.end());
}

void WriteStringList(const CXmlNode& node, const std::string& container, const std::string& item,
                     const std::string& attribute, const std::vector<std::string>& strings) {
    const CXmlNode list = AddChild(node, container);
    for (const std::string& text : strings) {
        SetAttribute(AddChild(list, item), attribute, text);
    }
}

void WriteStringList(const CXmlNode& node, const std::string& container,
                     const std::vector<std::string>& strings) {
    WriteStringList(node, container, kStringListItemName, kStringListAttributeName, strings);
}

void WriteTextList(const CXmlNode& node, const std::string& container, const std::string& item,
                   const std::vector<std::string>& strings) {
    const CXmlNode list = AddChild(node, container);
    for (const std::string& text : strings) {
        AddChildWithText(list, item, text);
    }
}

std::vector<std::string> ReadStringList(const CXmlNode& node, const std::string& container,
                                        const std::string& item, const std::string& attribute) {
    std::vector<std::string> strings;
    for (const CXmlNode& child : FindChildren(GetChildNode(node, container), item)) {
        strings.push_back(GetAttribute(child, attribute));
    }
    return strings;
}

std::vector<std::string> ReadStringList(const CXmlNode& node, const std::string& container) {
    return ReadStringList(node, container, kStringListItemName, kStringListAttributeName);
}

std::vector<std::string> ReadTextList(const CXmlNode& node, const std::string& container,
                                      const std::string& item) {
    std::vector<std::string> strings;
    for (const CXmlNode& child : FindChildren(GetChildNode(node, container), item)) {
        strings.push_back(GetText(child));
    }
    return strings;
}

std::vector<std::string> ReadStringListIfPresent(const CXmlNode& node, const std::string& container,
                                                 const std::string& item, const std::string& attribute) {
    if (FindChild(node, container).IsNull()) {
        return {};
    }
    return ReadStringList(node, container, item, attribute);
}

std::vector<std::string> ReadStringListIfPresent(const CXmlNode& node, const std::string& container) {
    return ReadStringListIfPresent(node, container, kStringListItemName, kStringListAttributeName);
}

std::vector<std::string> ReadTextListIfPresent(const CXmlNode& node, const std::string& container,
                                               const std::string& item) {
    if (FindChild(node, container).IsNull()) {
        return {};
    }
    return ReadTextList(node, container, item);
}

}  // namespace xmlpp
