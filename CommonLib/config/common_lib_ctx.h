// CCommonLibCtx: the process-wide context of the common library. It owns the library's shared
// services (the standard-output multiplexor through which the logging layer's print functions
// pass their error texts, the run-time key store, the message deserialization context, the
// file-access policy that every file open asks first), the registry of transport connection
// pools with the transport connection ids in flight, a few process-wide switches, and the
// path-translation tables (path prefixes, cloud aliases, Linux share-path mappings) with a
// per-thread restricted mode:
//
//   CCommonLibCtx::Instance()->GetCoutMultiplexor()->WriteError(text);
//   CCommonLibCtx::Instance()->CheckFileAccessPermissions(util::str_t(path));
//   boost::shared_ptr<io::io_dev_pool_t> pool = CCommonLibCtx::Instance()->GetConnectionsPool(id);
//
// Created on first use and kept to the very end of the process, so code running at exit can
// still reach it.
//
// Thread-safety: every operation may be called from any thread unless it says otherwise. Locks:
// the context mutex guards the policy, the ratio and the legacy-TLS switch; the pools mutex
// (recursive, the pool operations call one another) the pool registry and the connection ids;
// the prefix mutex the prefix table and the mapping mutex the mapping table, always taken in
// that order when both are held (ResolvePath). The reader/writer factories, the second switch
// and the rehydration switch have no lock: they are set before threads use them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "CommonLib/text/guid.h"

namespace crypto {
class CRuntimeKeyStore;
}  // namespace crypto
namespace io {
class CCoutMultiplexor;
class io_dev_pool_t;
namespace message {
class CMessageDeserializationContext;
}  // namespace message
}  // namespace io
namespace security {
class IFilesAccessPermissions;
}  // namespace security
namespace util {
class str_t;
}  // namespace util
class reader_writer_factory_t;

class CCommonLibCtx {
public:
    using pool_ptr_t = boost::shared_ptr<io::io_dev_pool_t>;
    using pool_weak_ptr_t = boost::weak_ptr<io::io_dev_pool_t>;

    // The highest pool id the free-id searches stop before.
    static constexpr uint32_t kPoolIdLimit = 2147483647;

    CCommonLibCtx(const CCommonLibCtx&) = delete;
    CCommonLibCtx& operator=(const CCommonLibCtx&) = delete;
    // Clears the multiplexor (its redirectors are removed); a std::exception there is logged
    // as an error on the general section. Then the members go in reverse order.
    ~CCommonLibCtx();

    // The process-wide context; the first call constructs it. Thread-safe.
    static boost::shared_ptr<CCommonLibCtx> Instance();

    // ---- Services: never change after construction, read without a lock -----------------------

    boost::shared_ptr<io::CCoutMultiplexor> GetCoutMultiplexor() const { return cout_multiplexor_; }
    boost::shared_ptr<crypto::CRuntimeKeyStore> GetRuntimeKeyStore() const { return runtime_key_store_; }
    boost::shared_ptr<io::message::CMessageDeserializationContext> GetMessageDeserializationContext() const {
        return message_deserialization_context_;
    }

    // ---- File access ---------------------------------------------------------------------------

    // Hands `path` to the file-access policy under the context mutex; the policy's refusal (an
    // exception) reaches the caller. The policy in force allows every path.
    void CheckFileAccessPermissions(const util::str_t& path);
    // Replaces the policy under the context mutex. `policy` must not be empty.
    void SetFilesAccessPermissions(const boost::shared_ptr<security::IFilesAccessPermissions>& policy);

    // ---- Switches ------------------------------------------------------------------------------

    // Whether TLS contexts may keep TLS 1.0 and 1.1 (false unless set); under the context mutex.
    bool IsLegacyTlsAllowed() const;
    bool GetLegacyTlsAllowed() const { return IsLegacyTlsAllowed(); }
    void SetLegacyTlsAllowed(bool allowed);
    // Setting true first writes the warning "The 'IgnoreRehydrationErrors' option is enabled.
    // Ensure this is intentional" on the general section. No lock.
    void SetIgnoreRehydrationErrors(bool ignore);
    bool GetIgnoreRehydrationErrors() const { return ignore_rehydration_errors_; }
    // A ratio (1.0 unless set), under the context mutex.
    double get_ratio() const;
    void set_ratio(double ratio);
    // A switch that can only be turned on (false until then). No lock.
    void set_second_switch() { second_switch_ = true; }
    bool get_second_switch() const { return second_switch_; }

    // ---- Transport connections: all under the pools mutex --------------------------------------

    // Adds `id`; the same id may be present several times.
    void RegisterTransportConnectionId(const guid::guid_t& id);
    // Whether `id` is present at least once.
    bool IsTransportConnectionIdRegistered(const guid::guid_t& id) const;
    // Removes every copy of `id`.
    void UnregisterTransportConnectionId(const guid::guid_t& id);

    // The pool registered under `id`; pool 0 is the default pool. An id never registered raises
    // exc::runtime_exc_t "Unable to find connections pool by id: %1.", one whose pool no longer
    // exists "Connections pool [%1] has already been destroyed.".
    pool_ptr_t GetConnectionsPool(uint32_t id) const;
    // The smallest id from 1 up that is not registered; reaching kPoolIdLimit raises
    // "Cannot find free pool id.".
    uint32_t FindFreePoolId() const;
    bool IsPoolIdFree(uint32_t id) const;
    // The smallest unregistered id in [start, kPoolIdLimit); none (a start above kPoolIdLimit - 1
    // included) raises "Cannot find free pool id ( check started from pool id '%1')." with the
    // start as signed decimal.
    uint32_t FindFreePoolIdFrom(uint32_t start) const;
    // Registers `pool` under `id`, replacing any earlier one.
    void RegisterPool(uint32_t id, const pool_weak_ptr_t& pool);
    // FindFreePoolIdFrom(start), then RegisterPool; the id.
    uint32_t RegisterPoolWithFreeId(uint32_t start, const pool_weak_ptr_t& pool);
    // `function` called with 0 when `use_default` is set, else with FindFreePoolIdFrom(start),
    // under the pools mutex (so it may register the id it got); its result. An empty function
    // raises std::bad_function_call.
    template <typename R>
    R CallWithFreePoolId(uint32_t start, bool use_default, const std::function<R(uint32_t)>& function) {
        std::lock_guard<std::recursive_mutex> lock(pools_mutex_);
        return function(use_default ? 0 : FindFreePoolIdFrom(start));
    }
    // Empties the pool registry, the default entry included, under the trace "Destroying
    // connection pools." on the general section.
    void DestroyConnectionPools();

    // ---- Reader/writer factories: no lock ------------------------------------------------------

    // Registers `factory` under each type name it serves, replacing earlier ones.
    void RegisterReaderWriterFactory(const boost::shared_ptr<reader_writer_factory_t>& factory);
    // The factory of `type`; none raises exc::runtime_exc_t "There is no factory for the
    // specified type of reader/writer: '%1'.".
    boost::shared_ptr<reader_writer_factory_t> GetReaderWriterFactory(const std::string& type) const;

    // ---- Restricted mode and path translation --------------------------------------------------

    // Turns restricted mode on for the process (a full barrier); it cannot be turned off.
    void EnableRestrictedMode();
    bool IsRestrictedModeEnabled() const;
    // Restricted mode is on and the calling thread's context (or the nearest ancestor that
    // decides) does not carry the exemption mark.
    bool IsThreadRestricted() const;
    // Whether ".." stands as a whole component of `path`: between the separators '/' or '\',
    // or at either end ("../a", "a/..", "a\..\b"; not "a/..b").
    static bool ContainsParentTraversal(const std::string& path);

    // Stores `path` for `prefix` (replacing) after the info line "Setting path [%1] for prefix
    // [%2]." on the general section.
    void SetPathForPrefix(const std::string& prefix, const std::string& path);
    // Registers `path` under the new prefix "dummy://" + a new GUID's braced text, returned.
    std::wstring SetPathForPrefix(const std::wstring& path);
    // Logs "Setting cloud VM alias [%1] for path [%2]."; an alias that does not begin with
    // "clouddisk://" (any case) raises "Invalid cloud alias prefix: %1"; otherwise it is stored
    // as a path prefix.
    void SetCloudVmAlias(const std::string& alias, const std::string& path);
    // Always true for a thread that is not restricted. For a restricted one: false with a
    // parent traversal; true when a prefix or its path is a case-insensitive prefix of `path`
    // ending at its end or before '/' or '\'; else only for "MemFs://..." (any case).
    bool IsPathAllowed(const std::string& path) const;

    // Stores the mapping of `share_path` (replacing) after the info line "Setting Linux paths
    // mapping. Share path: [..], Mount point: [..], Share path delimiter: [..], Enable log: [..]".
    void SetLinuxPathsMapping(const std::string& share_path, const std::string& mount_point, char delimiter,
                              bool log);
    bool HasLinuxPathsMappings() const;
    // The mount-point path of a share path, by the longest matching share path (compared
    // without case, followed by its delimiter or the end): the mount point joined with the rest
    // from that delimiter on, delimiters turned into '/'. Without a match the path unchanged,
    // except that with mappings present an "nfs41://", "nfs3://" or long-path-prefixed path
    // raises "Failed to find native Linux mount point for share path: [%1]".
    std::string MapToNativeMountPoint(const std::string& share_path) const;
    std::wstring MapToNativeMountPoint(const std::wstring& share_path) const;
    // The share path of a mount-point path: the reverse of MapToNativeMountPoint. Without a
    // match the path unchanged, except that with mappings present a path under "/mnt/Kavor/"
    // (any case) raises "Failed to find share path for absolute path: [%1]".
    std::string FindSharePath(const std::string& absolute_path) const;
    std::wstring FindSharePath(const std::wstring& absolute_path) const;
    // Translates a registered prefix of `path` into its path (`translated` set true), then maps
    // the result with MapToNativeMountPoint. A restricted thread is refused a parent traversal
    // ("Thread in restricted mode cannot support ../ paths: %1") and any path outside the
    // prefixes but "MemFs://", "cloudbackupfs://" and "cloudfs://" ("[%1] is not a relative
    // path.").
    std::string ResolvePath(const std::string& path, bool& translated) const;
    std::wstring ResolvePath(const std::wstring& path, bool& translated) const;

private:
    struct linux_mapping_t {
        bool log = false;
        char delimiter = '/';
        std::string mount_point;
    };

    CCommonLibCtx();

    // The pools mutex held.
    uint32_t find_free_pool_id_locked(uint32_t start) const;
    // The prefix mutex held.
    bool is_path_allowed_locked(const std::string& path) const;

    mutable std::recursive_mutex context_mutex_;
    std::map<std::string, boost::shared_ptr<reader_writer_factory_t>> reader_writer_factories_;
    mutable std::recursive_mutex pools_mutex_;
    std::map<uint32_t, pool_weak_ptr_t> connection_pools_;  // guarded by pools_mutex_
    pool_ptr_t default_pool_;
    std::multiset<guid::guid_t> transport_connection_ids_;  // guarded by pools_mutex_
    boost::shared_ptr<io::CCoutMultiplexor> cout_multiplexor_;
    boost::shared_ptr<crypto::CRuntimeKeyStore> runtime_key_store_;
    boost::shared_ptr<io::message::CMessageDeserializationContext> message_deserialization_context_;
    boost::shared_ptr<security::IFilesAccessPermissions> files_access_;  // guarded by context_mutex_
    mutable std::recursive_mutex prefix_mutex_;
    mutable std::recursive_mutex mapping_mutex_;
    std::map<std::string, std::string> path_prefixes_;       // guarded by prefix_mutex_
    std::map<std::string, linux_mapping_t> linux_mappings_;  // guarded by mapping_mutex_
    std::atomic<bool> restricted_mode_{false};
    bool second_switch_ = false;
    double ratio_ = 1.0;               // guarded by context_mutex_
    bool legacy_tls_allowed_ = false;  // guarded by context_mutex_
    bool ignore_rehydration_errors_ = false;
};
