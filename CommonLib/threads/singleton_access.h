// The typed accessor of a managed singleton: the instance of T that the singleton manager
// (singleton_manager.h) holds, created on first use, with a per-type cache so that repeated
// calls do not serialise on the manager's mutex:
//
//   boost::shared_ptr<io::block::bufs_pool_t> bufs_pool_t::instance() {
//       return util::get_managed_singleton<bufs_pool_t>();
//   }
//
// The cache holds only a weak reference; the manager owns the instance. Once the manager has
// been disposed of and nobody holds the instance any more, the next call goes to the manager
// again: it fails while the manager is not initialised and gives a new instance after a new
// initialisation. Failures are those of CSingletonManager::GetOrCreate, with its trace line
// "Failed to get singleton. Type: [%1]"; the cache is left as it was.
//
// Thread-safety: any thread may call it. Readers share the cache's reader-writer lock; only a
// miss takes it exclusively (lock order: the cache lock, then the manager's locks), so two
// threads asking at once get the same instance.
#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/shared_mutex.hpp>
#include <boost/weak_ptr.hpp>

#include "CommonLib/threads/singleton_manager.h"

namespace util {

template <typename T>
boost::shared_ptr<T> get_managed_singleton() {
    struct cache_t {
        boost::shared_mutex lock;
        boost::weak_ptr<T> instance;  // guarded by lock
    };
    // Destroyed at process exit.
    static cache_t cache;
    {
        boost::shared_lock<boost::shared_mutex> read(cache.lock);
        if (boost::shared_ptr<T> live = cache.instance.lock()) {
            return live;
        }
    }
    boost::unique_lock<boost::shared_mutex> write(cache.lock);
    if (boost::shared_ptr<T> live = cache.instance.lock()) {
        return live;
    }
    boost::shared_ptr<T> created = CSingletonManager::GetOrCreate<T>();
    cache.instance = created;
    return created;
}

}  // namespace util
