// plug_common::CPluginConfigStorage: the plug-in configuration file kavor_config.xml as an XML
// document of sections, opened in one of two modes and saved back under the file's lock
// (plugin_xml_loader.h):
//
//   plug_common::CPluginConfigStorage storage(L"/opt/app/kavor_config.xml", true);  // writing mode
//   storage.GetSection("HQSConnectionParams")->SetInt("hqsPort", 10006);
//   for (const auto& repository : storage.GetEntries("RepositoryParams", "Repository")) { ... }
//   storage.Save();
//
// File form: the root element "Config" (the document's first child of that name); one element
// per section directly below it; a scalar value is an attribute of its section, a list one child
// element per item with the item's values as attributes.
//
// Writing mode is lenient: a missing root, section or list element is created, a missing or
// unreadable value gives the caller's default, and a missing file is no error (nothing is
// written until the first Save, which creates it with mode 0600). Reading mode is strict: a
// missing file, root, section or attribute throws. The entries handed out carry the mode's flag
// unless a flag is given (plugin_config_entry.h).
//
// Not locked within the process: one model uses a storage from one thread at a time. Between
// processes, loads and saves go through the file's inter-process lock. Log lines go to
// "plugin_common".
#pragma once

#include <string>

#include "CommonLib/streams/xml_node.h"
#include "plugin/config/plugin_config_entry.h"
#include "plugin/config/plugin_xml_loader.h"

namespace plug_common {

class CPluginConfigStorage : public CPluginXmlLoader {
public:
    // Loads the file at once (the path, given wide, is kept in UTF-8). Reading mode: a missing
    // file throws "Cannot find configuration file: %1"; a file that cannot be opened for reading
    // gets the message line "Failed to read configuration file: %1". Writing mode: the file is
    // opened for reading and writing to see that it can be, or, when missing, created (0600) and
    // removed again, leaving an empty document; a failure there gets the message line "Failed to
    // write to configuration file: %1". Loading the file (CPluginXmlLoader::Load with the lock)
    // adds the trace line "Failed to load configuration file: %1" to its failures, and every
    // failure gets the message line "Failed to load plug-in configuration file: %1".
    CPluginConfigStorage(const std::wstring& path, bool writingMode, config_lock_t lock = config_lock_t());
    ~CPluginConfigStorage() override;

    // The root element "Config": created when missing in writing mode; in reading mode a missing
    // one throws "There is no node with the specified name: [Config].".
    xmlpp::CXmlNode GetRoot();

    // The section `name` under the root; created when missing and `flag` is set, otherwise a
    // missing one throws. Any failure gets the trace line "Failed to get node [%1] from
    // configuration file". The one-argument form passes the mode as the flag.
    config_entry_ptr_t GetSection(const std::string& name, bool flag);
    config_entry_ptr_t GetSection(const std::string& name);

    // The list items of `section` (detail::GetListItems: its first child element named `item`
    // and every element after it), with `flag`; the section is created when missing and `flag`
    // is set. Any failure gets the trace line "Failed to get [%2] from node [%1]" (the section,
    // the item). The two-argument form passes the mode as the flag.
    config_entries_t GetEntries(const std::string& section, const std::string& item, bool flag);
    config_entries_t GetEntries(const std::string& section, const std::string& item);

    // Removes every child named `item` of the existing section. Any failure gets the trace line
    // "Failed to remove child node [%1] from [%2]" (the item, the section).
    void RemoveChildren(const std::string& section, const std::string& item);
    // Removes the root's first child named `name`, if any. Any failure gets the trace line
    // "Failed to delete the child node [%1].".
    void RemoveSection(const std::string& name);

    // SaveTo(the storage's own path).
    void Save();
    // CPluginXmlLoader::Save(path): a file it creates gets the mode 0600 at creation.
    void SaveTo(const std::string& path);

    bool IsWritingMode() const { return writingMode_; }
    const std::string& GetPath() const { return path_; }

private:
    void OpenInReadingMode();
    void OpenInWritingMode();
    void LoadFile();

    bool writingMode_;
    std::string path_;
};

// Gives the configuration file at `path` the mode 0600 (through a descriptor opened without
// following a link). A failure throws posix::errno_exc_t naming the path.
void SetConfigFileMode(const std::string& path);

}  // namespace plug_common
