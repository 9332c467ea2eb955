// plug_common::CPluginXmlLoader: one XML document of the plug-in side (the plug-in configuration
// kavor_config.xml, the plug-in manager's kavor_common_config.xml) loaded from its file and
// saved back, each under the file's inter-process lock:
//
//   plug_common::CPluginXmlLoader loader(false);
//   loader.Load("/opt/app/kavor_common_config.xml", false);   // an empty file: an empty document
//   xmlpp::CXmlNode root = xmlpp::GetChild(xmlpp::CXmlNode(loader.GetDocument()), "Config");
//
// The lock of a file is a plug_common::CIPCMutexLock (ipc_mutex_lock.h) named "LCK." and the
// file's stem (its name without directory and last extension: LCK.kavor_config for
// kavor_config.xml) in a shared lock directory, the plug-in lock directory
// (plugin_lock_directory.h) unless another is given.
//
// Saving writes the document indented by four blanks with "\n" line ends, each element on a line
// of its own, an element without children as "<name ... />"; a declaration or comments of a
// loaded file are written back as parsed. A file the save creates gets the mode 0600 when it is
// created (it holds the server's fingerprint and secrets); an existing file keeps its mode. The
// file is truncated and written while the lock is held, so a reader that takes the lock never
// sees it half-written.
//
// One thread uses a loader at a time; the log lines go to "plugin_common".
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/xml_node.h"
#include "plugin/locks/random_timed_scoped_lock.h"

namespace plug_common {

class CIPCMutexLock;

// Where and how long the inter-process lock of a configuration file is taken.
struct config_lock_t {
    // The lock directory; empty for GetPluginLockDirectory().
    std::string directory;
    lock_wait_t wait;
};

class CPluginXmlLoader {
public:
    // An empty document. When `strict` is false, a file that fails to parse only because it is
    // empty loads as an empty document.
    explicit CPluginXmlLoader(bool strict, config_lock_t lock = config_lock_t());
    virtual ~CPluginXmlLoader();
    CPluginXmlLoader(const CPluginXmlLoader&) = delete;
    CPluginXmlLoader& operator=(const CPluginXmlLoader&) = delete;

    // The document (a shared handle on it).
    xmlpp::xml_document_ptr_t GetDocument() const { return document_; }

    // Reads and parses the existing file `path` into the document, holding the file's lock
    // during the read and the parse when `lock` is set. A parse failure logs (verbose) "Error due
    // parsing xml file, code: [%1], description: [%2]" and throws exc::runtime_exc_t "Failed to
    // load configuration file: %1" with TinyXML's description, except for an empty document when
    // not strict ("Xml file wasn't loaded. Ignore it.", an empty document). Every failure, a
    // lock not taken in time included, gets the trace line "Failed to load configuration file
    // from path: %1". After a failure the document is as it was.
    void Load(const std::string& path, bool lock);
    // The document as indented text. A failure gets the trace line "Failed to serialize xml".
    std::string Serialize() const;
    // Creates the path's directories when missing, takes the file's lock, then writes the
    // indented text, creating the file (0600) or truncating it. Every failure gets the message
    // line "Failed to save plug-in configuration to file: %1"; a failure before the file is
    // opened (the lock not taken in time, for one) leaves it untouched.
    void Save(const std::string& path);

    // The lock file guarding `path`: "LCK." + its stem in the lock directory.
    std::string GetLockPath(const std::string& path) const;

private:
    // The file's lock object, made (with its shared directory) and locked.
    boost::shared_ptr<CIPCMutexLock> TakeFileLock(const std::string& path) const;
    std::string LockDirectory() const;

    xmlpp::xml_document_ptr_t document_;
    bool strict_;
    config_lock_t lock_;
};

}  // namespace plug_common
