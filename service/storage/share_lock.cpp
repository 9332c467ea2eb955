/*
 * Blocks a thread until the share names or mount point it asks for are free of other threads, then
 * counts it as their holder until the guard or claim is destroyed. Both constructors search a map
 * in the one process-wide registry, call the test hook at most once, and sleep on the shared
 * condition variable until no conflict is left. The destructors lower the same counts and wake the
 * sleepers. Ownership goes by thread id, so a nested guard or claim on the same thread only
 * deepens the count.
 */
#include "service/storage/share_lock.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace storage {
namespace {

const char* const kCloneSeparator = ":_:";

// Who holds a name, and how many guards of that thread hold it.
struct holder_t {
    std::thread::id owner;
    int depth = 0;
};

struct registry_t {
    std::mutex mutex;
    // Shared by guards and claims, so a wake-up may concern the other map; waiters search again
    // after each one.
    std::condition_variable freed;
    std::map<std::string, holder_t> held;     // guarded by mutex
    std::map<std::string, holder_t> claimed;  // mount points; guarded by mutex
    share_wait_hook_t wait_hook;              // guarded by mutex
};

// Whether `path` lies inside `folder` (both in normal form).
bool inside(const std::string& path, const std::string& folder) {
    // The general test below would look for a second slash at index 1, so the root needs its own
    // case.
    if (folder == "/") {
        return path.size() > 1 && path[0] == '/';
    }
    // The slash test keeps siblings apart: "/ab" starts with "/a" but has 'b' at index 2. The size
    // test comes first so that this index exists.
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

registry_t& registry() {
    // Never deleted, so a guard destroyed during static destruction still finds its mutex.
    static registry_t* instance = new registry_t();
    return *instance;
}

std::atomic<bool>& guards_enabled() {
    static std::atomic<bool> enabled{true};
    return enabled;
}

}  // namespace

std::string share_name_of(const std::string& dataset) {
    const std::string::size_type clone = dataset.find(kCloneSeparator);
    return clone == std::string::npos ? dataset : dataset.substr(0, clone);
}

share_names_guard_t::share_names_guard_t(const std::vector<std::string>& names) {
    if (!detail::share_guards_enabled()) {
        return;
    }
    for (const std::string& name : names) {
        if (!name.empty()) {
            names_.push_back(share_name_of(name));
        }
    }
    // Duplicates go so that one guard adds one to a name's depth: "a" and "a:_:s1" both become
    // "a", counted once here and released once by the destructor.
    std::sort(names_.begin(), names_.end());
    names_.erase(std::unique(names_.begin(), names_.end()), names_.end());
    registry_t& r = registry();
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(r.mutex);
    bool told = false;
    for (;;) {
        const auto busy = std::find_if(names_.begin(), names_.end(), [&](const std::string& name) {
            const auto found = r.held.find(name);
            return found != r.held.end() && found->second.owner != self;
        });
        if (busy == names_.end()) {
            break;
        }
        if (r.wait_hook && !told) {
            // Outside the lock; the name may be let go meanwhile, so it is looked at again before
            // the wait (whose wake-up would else be lost).
            told = true;
            const share_wait_hook_t hook = r.wait_hook;
            const std::string name = *busy;
            lock.unlock();
            hook(name);
            lock.lock();
            continue;
        }
        r.freed.wait(lock);
    }
    // The mutex has been held since the search found every name free, so all are taken in one
    // step. A new entry starts at depth 0.
    for (const std::string& name : names_) {
        holder_t& holder = r.held[name];
        holder.owner = self;
        ++holder.depth;
    }
}

share_names_guard_t::~share_names_guard_t() {
    // Empty also when guards were off at construction, so switching them later cannot unbalance
    // the counts.
    if (names_.empty()) {
        return;
    }
    registry_t& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        for (const std::string& name : names_) {
            const auto found = r.held.find(name);
            if (found != r.held.end() && --found->second.depth == 0) {
                r.held.erase(found);
            }
        }
    }
    // Waiters want different names; waking just one could pick a thread that is still blocked.
    r.freed.notify_all();
}

bool folders_overlap(const std::string& first, const std::string& second) {
    return first == second || inside(first, second) || inside(second, first);
}

mount_point_claim_t::mount_point_claim_t(const std::string& mountPoint) {
    if (!detail::share_guards_enabled() || mountPoint.empty()) {
        return;
    }
    registry_t& r = registry();
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(r.mutex);
    bool told = false;
    for (;;) {
        // Overlap is no key lookup: a claim on "/a" conflicts with "/a/b" and with "/", so each
        // claim is tested.
        const auto busy = std::find_if(r.claimed.begin(), r.claimed.end(), [&](const auto& claim) {
            return claim.second.owner != self && folders_overlap(claim.first, mountPoint);
        });
        if (busy == r.claimed.end()) {
            break;
        }
        if (r.wait_hook && !told) {
            // As a guard does: outside the lock, and the claims looked at again before the wait.
            told = true;
            const share_wait_hook_t hook = r.wait_hook;
            // Copied because the entry may be erased by its owner once the lock is released.
            const std::string folder = busy->first;
            lock.unlock();
            hook(folder);
            lock.lock();
            continue;
        }
        r.freed.wait(lock);
    }
    holder_t& holder = r.claimed[mountPoint];
    holder.owner = self;
    ++holder.depth;
    path_ = mountPoint;
}

mount_point_claim_t::mount_point_claim_t(mount_point_claim_t&& other) noexcept
    : path_(std::move(other.path_)) {
    // A moved-from string has unspecified content; clearing it keeps the claim from being released
    // twice.
    other.path_.clear();
}

mount_point_claim_t::~mount_point_claim_t() {
    if (path_.empty()) {
        return;
    }
    registry_t& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto found = r.claimed.find(path_);
        if (found != r.claimed.end() && --found->second.depth == 0) {
            r.claimed.erase(found);
        }
    }
    r.freed.notify_all();
}

void set_share_wait_hook(share_wait_hook_t hook) {
    registry_t& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.wait_hook = std::move(hook);
}

namespace detail {

void set_share_guards_enabled(bool enabled) {
    guards_enabled() = enabled;
}

bool share_guards_enabled() {
    return guards_enabled();
}

}  // namespace detail
}  // namespace storage
