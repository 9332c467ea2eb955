#include "plugin/config/plugin_xml_loader.h"

#include <exception>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/fs_directories.h"
#include "CommonLib/files/fs_path_text.h"
#include "CommonLib/files/whole_file.h"
#include "CommonLib/streams/xml_tree.h"
#include "CommonLib/threads/posix_file.h"
#include "NetLib/netlib/plugin_common_section.h"
#include "plugin/config/plugin_lock_directory.h"
#include "plugin/locks/ipc_mutex_lock.h"

namespace plug_common {

namespace {

// The file name without directory and without its last extension.
std::string file_stem(const std::string& path) {
    const std::string name = util::fs_get_file_name(path).empty() ? path : util::fs_get_file_name(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

CPluginXmlLoader::CPluginXmlLoader(bool strict, config_lock_t lock)
    : document_(xmlpp::CreateDocument()), strict_(strict), lock_(std::move(lock)) {}

CPluginXmlLoader::~CPluginXmlLoader() = default;

std::string CPluginXmlLoader::LockDirectory() const {
    return lock_.directory.empty() ? GetPluginLockDirectory() : lock_.directory;
}

std::string CPluginXmlLoader::GetLockPath(const std::string& path) const {
    return util::fs_combine_path(LockDirectory(), GetLockFileName(file_stem(path)));
}

boost::shared_ptr<CIPCMutexLock> CPluginXmlLoader::TakeFileLock(const std::string& path) const {
    auto lock = boost::make_shared<CIPCMutexLock>(LockDirectory(), GetLockFileName(file_stem(path)), true);
    lock->Lock(lock_.wait);
    return lock;
}

void CPluginXmlLoader::Load(const std::string& path, bool lock) {
    try {
        plugin_common_section().verbose("Loading xml file [%1]", path);
        const posix::posix_file_ptr_t file = posix::posix_file_t::OpenForRead(path);
        xmlpp::xml_document_ptr_t document;
        {
            const boost::shared_ptr<CIPCMutexLock> file_lock =
                lock ? TakeFileLock(path) : boost::shared_ptr<CIPCMutexLock>();
            std::string text;
            read_all_file(*file, text);
            document = xmlpp::ParseDocumentIgnoringErrors(text);
        }
        if (document->Error()) {
            if (document->ErrorId() == TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY && !strict_) {
                plugin_common_section().verbose("Xml file wasn't loaded. Ignore it.");
                document->ClearError();
            } else {
                const std::string description = document->ErrorDesc();
                plugin_common_section().verbose("Error due parsing xml file, code: [%1], description: [%2]",
                                                document->ErrorId(), description);
                throw exc::runtime_exc_t("Failed to load configuration file: %1", description);
            }
        } else {
            plugin_common_section().verbose("Xml file was successfully loaded");
        }
        document_ = document;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to load configuration file from path: %1", path, e);
    }
}

std::string CPluginXmlLoader::Serialize() const {
    try {
        plugin_common_section().verbose("Serialize xml pretty");
        return xmlpp::SerializeDocumentIndented(document_);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to serialize xml", e);
    }
}

void CPluginXmlLoader::Save(const std::string& path) {
    try {
        util::fs_create_parent_directories(path);
        const boost::shared_ptr<CIPCMutexLock> file_lock = TakeFileLock(path);
        // The whole text before the file is touched: a failing serialisation truncates nothing.
        const std::string text = Serialize();
        posix::file_open_params_t params;
        params.disposition = 2;  // create always: created or truncated
        params.access = 6;       // read and write
        params.share = 3;
        // It holds the server's fingerprint and secrets: private from the moment it exists.
        const posix::posix_file_ptr_t file = posix::posix_file_t::CreateFile(path, params, 0600);
        write_all_file(*file, text);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to save plug-in configuration to file: %1", path, e);
    }
}

}  // namespace plug_common
