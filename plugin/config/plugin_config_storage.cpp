/*
 * Opens the configuration file in one of two modes, keeps it as an XML document and gives out
 * sections and list items as entries. The constructor checks access to the file and then loads it,
 * except that a file missing in writing mode leaves the document empty. Every lookup and removal
 * starts at GetRoot, which depends on the mode, while the creation of sections depends on the flag
 * of the call. Edits stay in memory until Save or SaveTo is called.
 */
#include "plugin/config/plugin_config_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/fs_functions.h"
#include "CommonLib/files/retried_calls.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/streams/xml_tree.h"
#include "CommonLib/text/text_encoding.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/posix_file.h"
#include "NetLib/netlib/plugin_common_section.h"

namespace plug_common {

namespace {

constexpr const char* kRootName = "Config";

posix::file_open_params_t open_params(uint32_t disposition, uint32_t access) {
    posix::file_open_params_t params;
    params.disposition = disposition;
    params.access = access;
    params.share = 3;  // shared read and write
    return params;
}

}  // namespace

// The base takes the opposite of the writing mode. Both members must be set before the body runs,
// because the open methods and the error message read them.
CPluginConfigStorage::CPluginConfigStorage(const std::wstring& path, bool writingMode, config_lock_t lock)
    : CPluginXmlLoader(!writingMode, std::move(lock)),
      writingMode_(writingMode),
      path_(util::wide_to_utf8(path)) {
    try {
        if (writingMode_) {
            OpenInWritingMode();
        } else {
            OpenInReadingMode();
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to load plug-in configuration file: %1", path_, e);
    }
}

CPluginConfigStorage::~CPluginConfigStorage() = default;

void CPluginConfigStorage::OpenInReadingMode() {
    logging::trace_t trace(plugin_common_section(),
                           format_message("Loading plug-in config file in reading mode: %1", path_));
    if (!util::fs_exists(path_)) {
        throw exc::runtime_exc_t("Cannot find configuration file: %1", path_);
    }
    try {
        // The returned file is dropped at once: the open only tests access, so that a file that
        // cannot be opened is reported apart from one that cannot be loaded.
        posix::posix_file_t::CreateFile(path_, open_params(8, 2));
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to read configuration file: %1", path_, e);
    }
    LoadFile();
    trace.ok();
}

void CPluginConfigStorage::OpenInWritingMode() {
    logging::trace_t trace(plugin_common_section(),
                           format_message("Loading plug-in config file in writing mode [%1].", path_));
    bool exists = util::fs_exists(path_);
    if (!exists) {
        plugin_common_section().verbose("Config file does not exist and will be created");
    }
    try {
        if (!exists) {
            // Created exclusively, so that only a file made here is removed again; a file that
            // appeared meanwhile is loaded instead.
            try {
                posix::posix_file_t::CreateFile(path_, open_params(1, 6), 0600);
            } catch (const posix::errno_exc_t& e) {
                // Only "already exists" is accepted here, meaning that another process made the
                // file after the check above. Every other error means that the file cannot be
                // created.
                if (e.get_error_code() != EEXIST) {
                    throw;
                }
                exists = true;
            }
            if (!exists) {
                // The probe file is empty and so not well-formed XML; left behind, it would make a
                // later load fail.
                util::fs_delete_file(path_);
            }
        } else {
            posix::posix_file_t::CreateFile(path_, open_params(4, 6), 0600);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to write to configuration file: %1", path_, e);
    }
    // `exists` may have changed since the first check: it is also true when the exclusive creation
    // met a file made by someone else.
    if (exists) {
        LoadFile();
    }
    trace.ok();
}

void CPluginConfigStorage::LoadFile() {
    try {
        plugin_common_section().verbose("Loading config file [%1]", path_);
        Load(path_, true);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to load configuration file: %1", path_, e);
    }
}

// In writing mode even a lookup can change the document, because a missing root is added to it.
// Callers therefore go through this method and do not look for the root themselves.
xmlpp::CXmlNode CPluginConfigStorage::GetRoot() {
    const xmlpp::CXmlNode document(GetDocument());
    if (!writingMode_) {
        return xmlpp::GetChild(document, kRootName);
    }
    const xmlpp::CXmlNode root = xmlpp::FindChild(document, kRootName);
    return root.IsNull() ? xmlpp::CreateChildElement(document, kRootName) : root;
}

// `flag` covers the section only. In reading mode GetSection(name, true) adds a missing section,
// yet a missing root still throws; in writing mode GetSection(name, false) may add the root and
// then throw for the section. The entry's leniency is `flag`, not the mode.
config_entry_ptr_t CPluginConfigStorage::GetSection(const std::string& name, bool flag) {
    try {
        const xmlpp::CXmlNode root = GetRoot();
        xmlpp::CXmlNode section = xmlpp::FindChild(root, name);
        if (section.IsNull()) {
            section = flag ? xmlpp::CreateChildElement(root, name) : xmlpp::GetChild(root, name);
        }
        return boost::make_shared<CPluginConfigEntry>(section, flag);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to get node [%1] from configuration file", name, e);
    }
}

config_entry_ptr_t CPluginConfigStorage::GetSection(const std::string& name) {
    return GetSection(name, writingMode_);
}

config_entries_t CPluginConfigStorage::GetEntries(const std::string& section, const std::string& item,
                                                  bool flag) {
    try {
        // A failure inside GetSection already carries that method's trace line and gains a second
        // one here, which names the item.
        return detail::GetListItems(GetSection(section, flag)->GetNode(), item, flag);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to get [%2] from node [%1]", section, item, e);
    }
}

config_entries_t CPluginConfigStorage::GetEntries(const std::string& section, const std::string& item) {
    return GetEntries(section, item, writingMode_);
}

void CPluginConfigStorage::RemoveChildren(const std::string& section, const std::string& item) {
    try {
        const xmlpp::CXmlNode element = xmlpp::GetChild(GetRoot(), section);
        // Each pass removes one child and searches again from the start, so no handle to a removed
        // element is used. With children A, B, A and the item "A", two passes leave B.
        while (!xmlpp::FindChild(element, item).IsNull()) {
            xmlpp::RemoveChild(element, item);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to remove child node [%1] from [%2]", item, section, e);
    }
}

void CPluginConfigStorage::RemoveSection(const std::string& name) {
    try {
        xmlpp::RemoveChild(GetRoot(), name);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to delete the child node [%1].", name, e);
    }
}

void CPluginConfigStorage::Save() {
    SaveTo(path_);
}

void CPluginConfigStorage::SaveTo(const std::string& path) {
    // The base must be named, since this class's own Save() hides the base's Save(path). `path_`
    // is not changed, so a later Save() still writes to the storage's own file.
    CPluginXmlLoader::Save(path);
}

void SetConfigFileMode(const std::string& path) {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link. Changing the
    // mode through the descriptor then affects the very file that was opened, even if the path is
    // replaced meanwhile.
    const int fd = posix::retry_open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
        // Kept before close, which may overwrite errno. When the open fails, fchmod is not called,
        // so the error is that of the open.
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        throw posix::errno_exc_t("chmod(%1) has failed.", path, error);
    }
    ::close(fd);
}

}  // namespace plug_common
