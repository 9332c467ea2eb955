#include "CommonLib/config/common_lib_ctx.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include <boost/make_shared.hpp>

#include "CommonLib/config/reader_writer_factory.h"
#include "CommonLib/crypto/openssl/runtime_key_store.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/files_access_permissions.h"
#include "CommonLib/files/fs_path_text.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/streams/cout_multiplexor.h"
#include "CommonLib/streams/io_dev_pool.h"
#include "CommonLib/streams/message_deserialization_context.h"
#include "CommonLib/text/text_encoding.h"
#include "CommonLib/text/trimming_and_affixes.h"
#include "CommonLib/threads/thread_context.h"

namespace {

// Never destroyed: the context outlives every static destructor that may print an error.
struct context_holder_t {
    std::recursive_mutex mutex;
    boost::shared_ptr<CCommonLibCtx> context;  // guarded by mutex
};

context_holder_t& holder() {
    static context_holder_t* h = new context_holder_t;
    return *h;
}

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// `prefix` begins `path` (ignoring case) and ends at its end or before a separator in `ends`.
bool is_component_prefix(const std::string& path, const std::string& prefix, bool backslash_too) {
    if (!util::str_starts_with_nocase(path, prefix)) {
        return false;
    }
    if (path.size() == prefix.size()) {
        return true;
    }
    const char next = path[prefix.size()];
    return next == '/' || (backslash_too && next == '\\');
}

std::string utf8(const std::wstring& text) {
    return util::wide_to_utf8(text);
}

std::wstring wide(const std::string& text) {
    return util::utf8_to_wide(text);
}

}  // namespace

// Built in the order of the members, then the default pool, as the last step, becomes pool 0.
CCommonLibCtx::CCommonLibCtx()
    : cout_multiplexor_(boost::make_shared<io::CCoutMultiplexor>()),
      runtime_key_store_(boost::make_shared<crypto::CRuntimeKeyStore>()),
      message_deserialization_context_(boost::make_shared<io::message::CMessageDeserializationContext>()),
      files_access_(boost::make_shared<security::CUnrestrictedFilesAccessPermissions>()) {
    uint32_t flags = 0;
    io::InitFlags(flags);
    default_pool_ = boost::make_shared<io::io_dev_pool_t>(boost::shared_ptr<void>(), flags);
    connection_pools_[0] = default_pool_;
}

CCommonLibCtx::~CCommonLibCtx() {
    try {
        cout_multiplexor_->Clear();
    } catch (const std::exception& e) {
        logging::general_section().error_exception(e);
    }
}

boost::shared_ptr<CCommonLibCtx> CCommonLibCtx::Instance() {
    context_holder_t& h = holder();
    std::lock_guard<std::recursive_mutex> lock(h.mutex);
    if (!h.context) {
        h.context.reset(new CCommonLibCtx());
    }
    return h.context;
}

// ---- File access -------------------------------------------------------------------------------

void CCommonLibCtx::CheckFileAccessPermissions(const util::str_t& path) {
    std::lock_guard<std::recursive_mutex> lock(context_mutex_);
    files_access_->CheckAccess(path);
}

void CCommonLibCtx::SetFilesAccessPermissions(
    const boost::shared_ptr<security::IFilesAccessPermissions>& policy) {
    std::lock_guard<std::recursive_mutex> lock(context_mutex_);
    files_access_ = policy;
}

// ---- Switches ----------------------------------------------------------------------------------

bool CCommonLibCtx::IsLegacyTlsAllowed() const {
    std::lock_guard<std::recursive_mutex> lock(context_mutex_);
    return legacy_tls_allowed_;
}

void CCommonLibCtx::SetLegacyTlsAllowed(bool allowed) {
    std::lock_guard<std::recursive_mutex> lock(context_mutex_);
    legacy_tls_allowed_ = allowed;
}

void CCommonLibCtx::SetIgnoreRehydrationErrors(bool ignore) {
    if (ignore) {
        logging::general_section().warning(
            "The 'IgnoreRehydrationErrors' option is enabled. Ensure this is intentional");
    }
    ignore_rehydration_errors_ = ignore;
}

double CCommonLibCtx::get_ratio() const {
    std::lock_guard<std::recursive_mutex> lock(context_mutex_);
    return ratio_;
}

void CCommonLibCtx::set_ratio(double ratio) {
    std::lock_guard<std::recursive_mutex> lock(context_mutex_);
    ratio_ = ratio;
}

// ---- Transport connections ---------------------------------------------------------------------

void CCommonLibCtx::RegisterTransportConnectionId(const guid::guid_t& id) {
    std::lock_guard<std::recursive_mutex> lock(pools_mutex_);
    transport_connection_ids_.insert(id);
}

bool CCommonLibCtx::IsTransportConnectionIdRegistered(const guid::guid_t& id) const {
    std::lock_guard<std::recursive_mutex> lock(pools_mutex_);
    return transport_connection_ids_.count(id) != 0;
}

void CCommonLibCtx::UnregisterTransportConnectionId(const guid::guid_t& id) {
    std::lock_guard<std::recursive_mutex> lock(pools_mutex_);
    transport_connection_ids_.erase(id);
}

CCommonLibCtx::pool_ptr_t CCommonLibCtx::GetConnectionsPool(uint32_t id) const {
    std::lock_guard<std::recursive_mutex> lock(pools_mutex_);
    const auto found = connection_pools_.find(id);
    if (found == connection_pools_.end()) {
        throw exc::runtime_exc_t("Unable to find connections pool by id: %1.", id);
    }
    pool_ptr_t pool = found->second.lock();
    if (!pool) {
        throw exc::runtime_exc_t("Connections pool [%1] has already been destroyed.", id);
    }
    return pool;
}

uint32_t CCommonLibCtx::find_free_pool_id_locked(uint32_t start) const {
    // The registered ids from `start` on, in order: the first gap is the answer.
    uint32_t candidate = start;
    for (auto it = connection_pools_.lower_bound(start);
         it != connection_pools_.end() && it->first == candidate; ++it) {
        ++candidate;
    }
    return candidate;
}

uint32_t CCommonLibCtx::FindFreePoolId() const {
    std::lock_guard<std::recursive_mutex> lock(pools_mutex_);
    const uint32_t id = find_free_pool_id_locked(1);
    if (id >= kPoolIdLimit) {
        throw exc::runtime_exc_t("Cannot find free pool id.");
    }
    return id;
}

bool CCommonLibCtx::IsPoolIdFree(uint32_t id) const {
    std::lock_guard<std::recursive_mutex> lock(pools_mutex_);
    return connection_pools_.count(id) == 0;
}

uint32_t CCommonLibCtx::FindFreePoolIdFrom(uint32_t start) const {
    std::lock_guard<std::recursive_mutex> lock(pools_mutex_);
    const uint32_t id = start < kPoolIdLimit ? find_free_pool_id_locked(start) : kPoolIdLimit;
    if (id >= kPoolIdLimit) {
        throw exc::runtime_exc_t("Cannot find free pool id ( check started from pool id '%1').",
                                 static_cast<int32_t>(start));
    }
    return id;
}

void CCommonLibCtx::RegisterPool(uint32_t id, const pool_weak_ptr_t& pool) {
    std::lock_guard<std::recursive_mutex> lock(pools_mutex_);
    connection_pools_[id] = pool;
}

uint32_t CCommonLibCtx::RegisterPoolWithFreeId(uint32_t start, const pool_weak_ptr_t& pool) {
    std::lock_guard<std::recursive_mutex> lock(pools_mutex_);
    const uint32_t id = FindFreePoolIdFrom(start);
    RegisterPool(id, pool);
    return id;
}

void CCommonLibCtx::DestroyConnectionPools() {
    logging::trace_t trace(logging::general_section(), "Destroying connection pools.");
    {
        std::lock_guard<std::recursive_mutex> lock(pools_mutex_);
        connection_pools_.clear();
    }
    trace.ok();
}

// ---- Reader/writer factories -------------------------------------------------------------------

void CCommonLibCtx::RegisterReaderWriterFactory(const boost::shared_ptr<reader_writer_factory_t>& factory) {
    for (const std::string& type : factory->get_type_names()) {
        reader_writer_factories_[type] = factory;
    }
}

boost::shared_ptr<reader_writer_factory_t> CCommonLibCtx::GetReaderWriterFactory(
    const std::string& type) const {
    const auto found = reader_writer_factories_.find(type);
    if (found == reader_writer_factories_.end()) {
        throw exc::runtime_exc_t("There is no factory for the specified type of reader/writer: '%1'.", type);
    }
    return found->second;
}

// ---- Restricted mode ---------------------------------------------------------------------------

void CCommonLibCtx::EnableRestrictedMode() {
    restricted_mode_.store(true, std::memory_order_seq_cst);
}

bool CCommonLibCtx::IsRestrictedModeEnabled() const {
    return restricted_mode_.load(std::memory_order_seq_cst);
}

bool CCommonLibCtx::IsThreadRestricted() const {
    // The thread context's restricted-mode mark exempts its thread from the process's mode.
    return IsRestrictedModeEnabled() && !synch::CThreadContext::GetCurrent()->IsRestrictedMode();
}

bool CCommonLibCtx::ContainsParentTraversal(const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !is_separator(path[end])) {
            ++end;
        }
        if (end - start == 2 && path.compare(start, 2, "..") == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// ---- Path prefixes -----------------------------------------------------------------------------

void CCommonLibCtx::SetPathForPrefix(const std::string& prefix, const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(prefix_mutex_);
    logging::general_section().message("Setting path [%1] for prefix [%2].", path, prefix);
    path_prefixes_[prefix] = path;
}

std::wstring CCommonLibCtx::SetPathForPrefix(const std::wstring& path) {
    const std::string prefix = "dummy://" + guid::guid_t::Create().ToAString();
    SetPathForPrefix(prefix, utf8(path));
    return wide(prefix);
}

void CCommonLibCtx::SetCloudVmAlias(const std::string& alias, const std::string& path) {
    logging::general_section().message("Setting cloud VM alias [%1] for path [%2].", alias, path);
    if (!util::str_starts_with_nocase(alias, "clouddisk://")) {
        throw exc::runtime_exc_t("Invalid cloud alias prefix: %1", alias);
    }
    std::lock_guard<std::recursive_mutex> lock(prefix_mutex_);
    path_prefixes_[alias] = path;
}

bool CCommonLibCtx::is_path_allowed_locked(const std::string& path) const {
    if (!IsThreadRestricted()) {
        return true;
    }
    if (ContainsParentTraversal(path)) {
        return false;
    }
    for (const auto& entry : path_prefixes_) {
        if (is_component_prefix(path, entry.first, true) || is_component_prefix(path, entry.second, true)) {
            return true;
        }
    }
    return util::str_starts_with_nocase(path, "MemFs://");
}

bool CCommonLibCtx::IsPathAllowed(const std::string& path) const {
    std::lock_guard<std::recursive_mutex> lock(prefix_mutex_);
    return is_path_allowed_locked(path);
}

// ---- Linux path mappings -----------------------------------------------------------------------

void CCommonLibCtx::SetLinuxPathsMapping(const std::string& share_path, const std::string& mount_point,
                                         char delimiter, bool log) {
    std::lock_guard<std::recursive_mutex> lock(mapping_mutex_);
    logging::general_section().message(
        "Setting Linux paths mapping. Share path: [{}], Mount point: [{}], Share path delimiter: [{}], "
        "Enable log: [{}]",
        share_path, mount_point, std::string(1, delimiter), log);
    linux_mapping_t& mapping = linux_mappings_[share_path];
    mapping.log = log;
    mapping.delimiter = delimiter;
    mapping.mount_point = mount_point;
}

bool CCommonLibCtx::HasLinuxPathsMappings() const {
    std::lock_guard<std::recursive_mutex> lock(mapping_mutex_);
    return !linux_mappings_.empty();
}

std::string CCommonLibCtx::MapToNativeMountPoint(const std::string& share_path) const {
    std::lock_guard<std::recursive_mutex> lock(mapping_mutex_);
    // The greatest share path first, so the longest of nested shares wins.
    for (auto it = linux_mappings_.rbegin(); it != linux_mappings_.rend(); ++it) {
        const std::string& share = it->first;
        const linux_mapping_t& mapping = it->second;
        if (share_path.size() < share.size() ||
            (share_path.size() > share.size() && share_path[share.size()] != mapping.delimiter) ||
            !util::str_starts_with_nocase(share_path, share)) {
            continue;
        }
        // The rest keeps the delimiter that ends the share path, turned into '/' like the others.
        std::string rest = share_path.substr(share.size());
        std::replace(rest.begin(), rest.end(), mapping.delimiter, '/');
        const std::string result =
            rest.empty() ? mapping.mount_point : util::fs_combine_path(mapping.mount_point, rest, "/");
        if (mapping.log) {
            logging::general_section().message("Share path [%1] is mapped to [%2]", share_path, result);
        }
        return result;
    }
    if (!linux_mappings_.empty() && (util::str_starts_with_nocase(share_path, "nfs41://") ||
                                     util::str_starts_with_nocase(share_path, "nfs3://") ||
                                     !util::fs_get_long_path_prefix(share_path).empty())) {
        throw exc::runtime_exc_t("Failed to find native Linux mount point for share path: [%1]", share_path);
    }
    return share_path;
}

std::wstring CCommonLibCtx::MapToNativeMountPoint(const std::wstring& share_path) const {
    return wide(MapToNativeMountPoint(utf8(share_path)));
}

std::string CCommonLibCtx::FindSharePath(const std::string& absolute_path) const {
    std::lock_guard<std::recursive_mutex> lock(mapping_mutex_);
    for (auto it = linux_mappings_.rbegin(); it != linux_mappings_.rend(); ++it) {
        const linux_mapping_t& mapping = it->second;
        if (!is_component_prefix(absolute_path, mapping.mount_point, false)) {
            continue;
        }
        std::string rest = absolute_path.substr(mapping.mount_point.size());
        std::replace(rest.begin(), rest.end(), '/', mapping.delimiter);
        return rest.empty() ? it->first
                            : util::fs_combine_path(it->first, rest, std::string(1, mapping.delimiter));
    }
    if (!linux_mappings_.empty() && util::str_starts_with_nocase(absolute_path, "/mnt/Kavor/")) {
        throw exc::runtime_exc_t("Failed to find share path for absolute path: [%1]", absolute_path);
    }
    return absolute_path;
}

std::wstring CCommonLibCtx::FindSharePath(const std::wstring& absolute_path) const {
    return wide(FindSharePath(utf8(absolute_path)));
}

std::string CCommonLibCtx::ResolvePath(const std::string& path, bool& translated) const {
    std::lock_guard<std::recursive_mutex> lock(prefix_mutex_);
    const bool restricted = IsThreadRestricted();
    if (restricted && ContainsParentTraversal(path)) {
        throw exc::runtime_exc_t("Thread in restricted mode cannot support ../ paths: %1", path);
    }
    for (const auto& entry : path_prefixes_) {
        if (util::str_starts_with_nocase(path, entry.first)) {
            const std::string rest = path.substr(entry.first.size());
            translated = true;
            return MapToNativeMountPoint(rest.empty() ? entry.second
                                                      : util::fs_combine_path(entry.second, rest));
        }
        if (util::str_starts_with_nocase(path, entry.second)) {
            return MapToNativeMountPoint(path);
        }
    }
    if (restricted && !util::str_starts_with_nocase(path, "MemFs://") &&
        !util::str_starts_with_nocase(path, "cloudbackupfs://") &&
        !util::str_starts_with_nocase(path, "cloudfs://")) {
        throw exc::runtime_exc_t("[%1] is not a relative path.", path);
    }
    return MapToNativeMountPoint(path);
}

std::wstring CCommonLibCtx::ResolvePath(const std::wstring& path, bool& translated) const {
    return wide(ResolvePath(utf8(path), translated));
}
