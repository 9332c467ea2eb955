#include "CommonLib/threads/singleton_manager.h"

#include <exception>
#include <mutex>
#include <utility>

#include <boost/thread/shared_mutex.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"

namespace util {

namespace {

// Both live until the end of the process; the manager pointer is empty while the manager is
// not initialised.
boost::shared_mutex& init_lock() {
    // Never destroyed: a thread running at exit may still ask for a singleton.
    static boost::shared_mutex* const lock = new boost::shared_mutex();
    return *lock;
}

boost::shared_ptr<CSingletonManager>& manager_ptr() {
    static boost::shared_ptr<CSingletonManager> manager;
    return manager;
}

}  // namespace

boost::shared_ptr<CSingletonManager> CSingletonManager::Create() {
    return boost::shared_ptr<CSingletonManager>(new CSingletonManager());
}

void CSingletonManager::Initialize() {
    boost::unique_lock<boost::shared_mutex> lock(init_lock());
    if (manager_ptr()) {
        throw exc::runtime_exc_t("Singleton manager is already initialized");
    }
    manager_ptr() = Create();
}

void CSingletonManager::Dispose() {
    try {
        boost::unique_lock<boost::shared_mutex> lock(init_lock());
        if (!manager_ptr()) {
            throw CSingletonManagerIsNotInitializedExc("Singleton manager is not initialized");
        }
        manager_ptr()->ReleaseAll();
        manager_ptr().reset();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to dispose singleton manager", e);
    }
}

std::string CSingletonManager::TypeName(const std::type_info& type) {
    const char* name = type.name();
    return name[0] == '*' ? name + 1 : name;
}

boost::any CSingletonManager::GetEntry(const std::type_info& type, create_fn create, holds_fn holds) {
    try {
        boost::shared_lock<boost::shared_mutex> lock(init_lock(), boost::try_to_lock);
        if (!lock.owns_lock()) {
            throw CSingletonManagerIsNotInitializedExc("Singleton manager is locked for initializion");
        }
        // Initialize and Dispose change the pointer only under the exclusive lock.
        const boost::shared_ptr<CSingletonManager> manager = manager_ptr();
        if (!manager) {
            throw CSingletonManagerIsNotInitializedExc("Singleton manager is not initialized");
        }
        return manager->Lookup(type, create, holds);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to get singleton. Type: [%1]", TypeName(type), e);
    }
}

boost::any CSingletonManager::Lookup(const std::type_info& type, create_fn create, holds_fn holds) {
    boost::lock_guard<boost::recursive_mutex> lock(mutex_);
    const std::type_index key(type);
    const auto found = registry_.find(key);
    if (found != registry_.end()) {
        if (found->second.empty()) {
            throw CSingletonIsNotInitializedExc("Singleton is not created. Type: [" + TypeName(type) + "]");
        }
        if (holds(found->second)) {
            return found->second;
        }
    } else {
        // Inserted before the creation, so that a constructor that fails leaves the entry
        // empty and later requests report it instead of trying again.
        registry_.emplace(key, boost::any());
    }
    boost::any created = create();
    // A nested Get of another type may have rehashed the map: look the entry up again.
    boost::any& slot = registry_[key];
    slot = created;
    return created;
}

void CSingletonManager::ReleaseAll() {
    boost::lock_guard<boost::recursive_mutex> lock(mutex_);
    for (auto& entry : registry_) {
        // Moved out first, so an instance's destructor never sees its own entry half-cleared.
        boost::any value;
        value.swap(entry.second);
    }
}

CSingletonManager::~CSingletonManager() {
    for (auto& entry : registry_) {
        boost::any value;
        value.swap(entry.second);
    }
}

CSingletonManagerHolder::CSingletonManagerHolder() {
    try {
        CSingletonManager::Initialize();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to init singleton manager", e);
    }
}

CSingletonManagerHolder::~CSingletonManagerHolder() {
    try {
        CSingletonManager::Dispose();
    } catch (...) {
        // A failed disposal at the end of the holder's scope has nobody left to report to.
    }
}

}  // namespace util
