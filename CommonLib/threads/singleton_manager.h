// util::CSingletonManager: a process-wide registry of singletons keyed by their type, with an
// explicit life. A program initialises it at start, asks it for instances (created with
// make-shared on first request, the same pointer afterwards), and disposes it at exit, which
// destroys every instance it created at a moment of the program's choosing instead of in the
// order of static destruction:
//
//   util::CSingletonManagerHolder singletons;          // Initialize ... Dispose
//   boost::shared_ptr<io::block::bufs_pool_t> pool =
//       util::CSingletonManager::Get<io::block::bufs_pool_t>();
//
// Failures (singleton_exc.h):
//   util::CSingletonManagerIsNotInitializedExc  "Singleton manager is not initialized" (never
//       initialised, or disposed) and "Singleton manager is locked for initializion" (a Get
//       while Initialize or Dispose runs or waits: it fails at once instead of waiting);
//   util::CSingletonIsNotInitializedExc  "Singleton is not created. Type: [%1]": an earlier
//       creation of the type failed; it stays so until the manager is disposed.
// Every failure of Get carries the trace line "Failed to get singleton. Type: [%1]". %1 is the
// compiler's name of the type (typeid(T).name()), without a leading '*'.
//
// Thread-safety: any thread may call any operation. Lookups run in parallel up to the
// manager's recursive mutex, which serialises them; an instance is created under it, so a
// constructor of a managed singleton may Get another type on the same thread. Lock order: the
// init lock (shared for lookups, exclusive for Initialize and Dispose), then the manager's
// mutex.
#pragma once

#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

#include <boost/any.hpp>
#include <boost/make_shared.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "CommonLib/threads/singleton_exc.h"

namespace util {

class CSingletonManager : private boost::noncopyable {
public:
    // A manager with an empty registry (Boost's errors when the mutex cannot be made).
    static boost::shared_ptr<CSingletonManager> Create();

    // Creates the process-wide manager; exc::runtime_exc_t "Singleton manager is already
    // initialized" when one exists. Waits for running lookups to end.
    static void Initialize();
    // Destroys every instance the manager holds (in no particular order) and drops the
    // manager. Without one: CSingletonManagerIsNotInitializedExc "Singleton manager is not
    // initialized" with the trace line "Failed to dispose singleton manager".
    static void Dispose();

    // The instance of T, created with boost::make_shared<T>() on first request. Errors: see the
    // file comment; a constructor's exception passes on with the trace line.
    template <typename T>
    static boost::shared_ptr<T> Get() {
        const boost::any value = GetEntry(typeid(T), &CreateAny<T>, &HoldsInstance<T>);
        return boost::any_cast<boost::shared_ptr<T>>(value);
    }
    // The same lookup under the name the typed accessors use (singleton_access.h).
    template <typename T>
    static boost::shared_ptr<T> GetOrCreate() {
        return Get<T>();
    }

    // The type's name as the registry's texts show it.
    static std::string TypeName(const std::type_info& type);

    // Destroys the instances still held, then the entries.
    ~CSingletonManager();

private:
    using create_fn = boost::any (*)();
    using holds_fn = bool (*)(const boost::any&);

    CSingletonManager() = default;

    template <typename T>
    static boost::any CreateAny() {
        return boost::any(boost::make_shared<T>());
    }
    template <typename T>
    static bool HoldsInstance(const boost::any& value) {
        const boost::shared_ptr<T>* held = boost::any_cast<boost::shared_ptr<T>>(&value);
        return held != nullptr && *held;
    }

    // The lookup of Get for one type: the held value, or the one `create` makes.
    static boost::any GetEntry(const std::type_info& type, create_fn create, holds_fn holds);
    boost::any Lookup(const std::type_info& type, create_fn create, holds_fn holds);
    void ReleaseAll();

    boost::recursive_mutex mutex_;
    // An empty value: an instance was asked for but none is held (its creation failed).
    std::unordered_map<std::type_index, boost::any> registry_;  // guarded by mutex_
};

// Initialises the manager for its lifetime: the constructor calls Initialize (a failure
// leaves with the added trace line "Failed to init singleton manager"), the destructor
// Dispose, ignoring its failures.
class CSingletonManagerHolder : private boost::noncopyable {
public:
    CSingletonManagerHolder();
    ~CSingletonManagerHolder();
};

}  // namespace util
