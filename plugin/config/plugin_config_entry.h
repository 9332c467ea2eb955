// plug_common::CPluginConfigEntry: a typed view of one element of the plug-in configuration file
// (plugin_config_storage.h): a section such as "HQSConnectionParams" or one item of a list. A
// scalar value is an attribute of the element, named after its key:
//
//   boost::shared_ptr<plug_common::CPluginConfigEntry> hqs = storage.GetSection("HQSConnectionParams");
//   const int port = hqs->GetInt("hqsPort", 10006);
//   hqs->SetString("hqsHostName", "backup.example");
//
// A lenient entry (the storage's writing mode) turns every failing read into the caller's
// default: a missing attribute, a value that does not convert, a null element. A strict one (the
// reading mode) lets the failure pass. Setters and removal fail the same in both. An entry made
// from another one (CreateChild, the list items) has its flag unless a flag is given.
//
// An entry shares its document (xml_node.h) and is used by one thread at a time, like the
// storage that made it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/xml_node.h"

namespace plug_common {

class CPluginConfigEntry;
using config_entry_ptr_t = boost::shared_ptr<CPluginConfigEntry>;
using config_entries_t = std::vector<config_entry_ptr_t>;

class CPluginConfigEntry {
public:
    // `node` may be a null handle (every getter then fails, and gives the default when lenient).
    CPluginConfigEntry(xmlpp::CXmlNode node, bool lenient);

    // The attribute `name` of the entry's element, or of `node` with the entry's flag. A null
    // element fails with exc::runtime_exc_t "Configuration file contains invalid xml node"; the
    // reads and their failures are those of xml_attributes.h (GetIntAttribute, GetBoolAttribute,
    // GetAttribute: a missing attribute fails). When lenient, any failure gives `defaultValue`.
    int32_t GetInt(const std::string& name, int32_t defaultValue) const;
    int32_t GetInt(const xmlpp::CXmlNode& node, const std::string& name, int32_t defaultValue) const;
    // As GetInt; a negative value fails with boost::numeric::negative_overflow ("bad numeric
    // conversion: negative overflow").
    uint32_t GetUInt(const std::string& name, uint32_t defaultValue) const;
    uint32_t GetUInt(const xmlpp::CXmlNode& node, const std::string& name, uint32_t defaultValue) const;
    bool GetBool(const std::string& name, bool defaultValue) const;
    bool GetBool(const xmlpp::CXmlNode& node, const std::string& name, bool defaultValue) const;
    std::string GetString(const std::string& name, const std::string& defaultValue) const;
    std::string GetString(const xmlpp::CXmlNode& node, const std::string& name,
                          const std::string& defaultValue) const;

    // Create or replace the attribute (decimal, the text, "true"/"false"); remove it when present.
    // Failures are those of xml_attributes.h, whatever the flag.
    void SetInt(const std::string& name, int32_t value);
    void SetString(const std::string& name, const std::string& value);
    void SetBool(const std::string& name, bool value);
    void RemoveAttribute(const std::string& name);

    // Appends a new child element `name` and returns its entry, with this entry's flag.
    config_entry_ptr_t CreateChild(const std::string& name);
    // The list items of this element (detail::GetListItems) with `flag`. A failure gets the
    // trace line "Failed to get data from node [%1]" (the item name).
    config_entries_t GetChildren(const std::string& item, bool flag) const;
    // The list items of the child element `child` of this one, which is created when missing
    // and `flag` is set (otherwise a missing one fails: "There is no node with the specified
    // name: [%1]."). A failure gets the trace line "Failed to get [%2] from node [%1]" (the
    // child, the item).
    config_entries_t GetNestedChildren(const std::string& child, const std::string& item, bool flag) const;

    const xmlpp::CXmlNode& GetNode() const { return node_; }
    bool IsLenient() const { return lenient_; }

private:
    // `read` of a checked element, or `defaultValue` for any failure when lenient.
    template <typename T, typename Read>
    T Get(const xmlpp::CXmlNode& node, const T& defaultValue, Read read) const;

    xmlpp::CXmlNode node_;
    bool lenient_;
};

namespace detail {

// The list items of `section` as entries with `flag`: its first child element named `item`
// and every element after it, whatever their names, in document order; none when it has no
// such child (or is null).
config_entries_t GetListItems(const xmlpp::CXmlNode& section, const std::string& item, bool flag);

}  // namespace detail

}  // namespace plug_common
