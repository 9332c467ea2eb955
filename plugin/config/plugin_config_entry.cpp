/*
 * Reads and writes the attributes of one XML element and hands out its children as further
 * entries. Every typed getter ends in the private Get template, the one place where a failure
 * becomes either an exception or the caller's default. Setters, removal and child creation go
 * straight to the XML functions, so their failures reach the caller whatever the flag. Entries
 * hold handles into a shared document, so a change made through one is a change to the document
 * itself.
 */
#include "plugin/config/plugin_config_entry.h"

#include <exception>
#include <utility>

#include <boost/make_shared.hpp>
#include <boost/numeric/conversion/cast.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/xml_attributes.h"
#include "CommonLib/streams/xml_tree.h"

namespace plug_common {

CPluginConfigEntry::CPluginConfigEntry(xmlpp::CXmlNode node, bool lenient)
    : node_(std::move(node)), lenient_(lenient) {}

// T is deduced from the default value alone, and the result of `read` is converted to it. The
// template can stay in this file because only the getters below instantiate it.
template <typename T, typename Read>
T CPluginConfigEntry::Get(const xmlpp::CXmlNode& node, const T& defaultValue, Read read) const {
    try {
        // Checked inside the try, so that a lenient entry treats a null element like a missing
        // attribute.
        if (node.IsNull()) {
            throw exc::runtime_exc_t("Configuration file contains invalid xml node");
        }
        return read(node);
    } catch (const std::exception&) {
        // The bare throw keeps the original exception type, so strict callers can still tell a
        // conversion error from a missing attribute.
        if (!lenient_) {
            throw;
        }
        return defaultValue;
    }
}

int32_t CPluginConfigEntry::GetInt(const std::string& name, int32_t defaultValue) const {
    return GetInt(node_, name, defaultValue);
}

int32_t CPluginConfigEntry::GetInt(const xmlpp::CXmlNode& node, const std::string& name,
                                   int32_t defaultValue) const {
    return Get(node, defaultValue, [&name](const xmlpp::CXmlNode& element) {
        return static_cast<int32_t>(xmlpp::GetIntAttribute(element, name));
    });
}

uint32_t CPluginConfigEntry::GetUInt(const std::string& name, uint32_t defaultValue) const {
    return GetUInt(node_, name, defaultValue);
}

uint32_t CPluginConfigEntry::GetUInt(const xmlpp::CXmlNode& node, const std::string& name,
                                     uint32_t defaultValue) const {
    // The checked cast makes a negative value a failure: for "-1" with the default 8, a strict
    // entry throws and a lenient one returns 8. A static_cast would give 4294967295 instead.
    return Get(node, defaultValue, [&name](const xmlpp::CXmlNode& element) {
        return boost::numeric_cast<uint32_t>(xmlpp::GetIntAttribute(element, name));
    });
}

bool CPluginConfigEntry::GetBool(const std::string& name, bool defaultValue) const {
    return GetBool(node_, name, defaultValue);
}

bool CPluginConfigEntry::GetBool(const xmlpp::CXmlNode& node, const std::string& name,
                                 bool defaultValue) const {
    return Get(node, defaultValue,
               [&name](const xmlpp::CXmlNode& element) { return xmlpp::GetBoolAttribute(element, name); });
}

std::string CPluginConfigEntry::GetString(const std::string& name, const std::string& defaultValue) const {
    return GetString(node_, name, defaultValue);
}

std::string CPluginConfigEntry::GetString(const xmlpp::CXmlNode& node, const std::string& name,
                                          const std::string& defaultValue) const {
    return Get(node, defaultValue,
               [&name](const xmlpp::CXmlNode& element) { return xmlpp::GetAttribute(element, name); });
}

void CPluginConfigEntry::SetInt(const std::string& name, int32_t value) {
    xmlpp::SetIntAttribute(node_, name, value);
}

void CPluginConfigEntry::SetString(const std::string& name, const std::string& value) {
    xmlpp::SetAttribute(node_, name, value);
}

void CPluginConfigEntry::SetBool(const std::string& name, bool value) {
    xmlpp::SetBoolAttribute(node_, name, value);
}

void CPluginConfigEntry::RemoveAttribute(const std::string& name) {
    xmlpp::RemoveAttribute(node_, name);
}

config_entry_ptr_t CPluginConfigEntry::CreateChild(const std::string& name) {
    return boost::make_shared<CPluginConfigEntry>(xmlpp::CreateChildElement(node_, name), lenient_);
}

// `flag` alone decides how the returned items behave; this entry's own leniency is not consulted.
config_entries_t CPluginConfigEntry::GetChildren(const std::string& item, bool flag) const {
    try {
        return detail::GetListItems(node_, item, flag);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to get data from node [%1]", item, e);
    }
}

config_entries_t CPluginConfigEntry::GetNestedChildren(const std::string& child, const std::string& item,
                                                       bool flag) const {
    try {
        xmlpp::CXmlNode list = xmlpp::FindChild(node_, child);
        if (list.IsNull()) {
            // Without `flag`, GetChild is called for the exception it throws on a missing child.
            // With it, the document changes although the method is const, since only the handle is
            // const.
            list = flag ? xmlpp::CreateChildElement(node_, child) : xmlpp::GetChild(node_, child);
        }
        return detail::GetListItems(list, item, flag);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to get [%2] from node [%1]", child, item, e);
    }
}

namespace detail {

config_entries_t GetListItems(const xmlpp::CXmlNode& section, const std::string& item, bool flag) {
    xmlpp::CXmlNode element = xmlpp::GetFirstChildElement(section);
    // The null test comes first, as it also ends the search when no name matches; the loop below
    // then adds nothing.
    while (!element.IsNull() && xmlpp::GetNodeName(element) != item) {
        element = xmlpp::GetNextSiblingElement(section, element);
    }
    config_entries_t items;
    // Starts at the match itself and tests no more names: for children Port, Repository,
    // Repository, Note and the item "Repository", it returns both repositories and Note.
    for (; !element.IsNull(); element = xmlpp::GetNextSiblingElement(section, element)) {
        items.push_back(boost::make_shared<CPluginConfigEntry>(element, flag));
    }
    return items;
}

}  // namespace detail

}  // namespace plug_common
