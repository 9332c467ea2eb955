// The owners of libzfs handles, each closing its handle exactly once, in its destructor:
//
//   zfssupport::CZfsLibHandler   a library handle (libzfs_init / libzfs_fini)
//   zfssupport::CZfsPoolHandler  a pool handle as zpool_iter handed it out (zpool_close), or the
//                                one a dataset handle holds (closed with the dataset)
//   zfssupport::CZfsHandler      a dataset or snapshot handle (zfs_close)
//
//   const auto library = CZfsLibHandler::Create();
//   zfs_handle_t* raw = lib->zfs_open(library->GetHandle(), name.c_str(), ZFS_TYPE_SNAPSHOT);
//   if (raw == nullptr) ThrowZfsError(*library, "Failed to open ZFS snapshot.");
//   const auto snapshot = boost::make_shared<CZfsHandler>(raw);
//
// The library and pool handlers fetch the loaded library from its holder when they need it;
// a CZfsHandler keeps its own reference, so the library stays loaded while it lives and it
// closes its handle even after the holder has let go. Held by shared pointers, never copied.
// A handler and what was opened through it belong to one thread at a time.
#pragma once

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "agents/zfs/libzfs_api.h"
#include "agents/zfs/zfs_lib_instance_handler.h"

namespace zfssupport {

class CZfsHandler;

class CZfsLibHandler : private boost::noncopyable {
public:
    // libzfs_init. Throws exc::runtime_exc_t "Failed to init zfs handle." when it gives null,
    // "Zfs lib is not loaded." without a library.
    CZfsLibHandler();
    // libzfs_fini of the handle (nothing when the library is no longer loaded).
    ~CZfsLibHandler();

    // A new handler held by a shared pointer; failures as the constructor's.
    static boost::shared_ptr<CZfsLibHandler> Create();

    libzfs_handle_t* GetHandle() const { return handle_; }

private:
    libzfs_handle_t* handle_;
};

class CZfsPoolHandler : private boost::noncopyable {
public:
    // Takes over `handle` (may be null).
    explicit CZfsPoolHandler(zpool_handle_t* handle);
    // The pool handle that the dataset handle of `owner` holds (zfs_get_pool_handle): the dataset
    // handle closes it, so this handler does not; it keeps `owner` open while it lives.
    CZfsPoolHandler(zpool_handle_t* handle, boost::shared_ptr<CZfsHandler> owner);
    // zpool_close of the handle when it is not null and its own.
    ~CZfsPoolHandler();

    zpool_handle_t* GetHandle() const { return handle_; }
    // zpool_get_handle of the handle: the library handle it came from.
    libzfs_handle_t* GetLibHandle() const;

private:
    zpool_handle_t* handle_;
    boost::shared_ptr<CZfsHandler> owner_;  // set when the handle is the dataset handle's
};

class CZfsHandler : private boost::noncopyable {
public:
    // Takes over `handle` and keeps a reference to the loaded library ("Zfs lib is not loaded."
    // without one; the handle is then left to the caller).
    explicit CZfsHandler(zfs_handle_t* handle);
    // zfs_close of the handle through the kept library, then lets go of it.
    ~CZfsHandler();

    zfs_handle_t* GetHandle() const { return handle_; }
    // zfs_get_handle of the handle: the library handle it was opened with.
    libzfs_handle_t* GetLibHandle() const;
    // The library this handler keeps loaded.
    const boost::shared_ptr<CZfsLibInstanceHandler>& GetLib() const { return lib_; }

private:
    boost::shared_ptr<CZfsLibInstanceHandler> lib_;
    zfs_handle_t* handle_;
};

}  // namespace zfssupport
