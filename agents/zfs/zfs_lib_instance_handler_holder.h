// CZfsLibInstanceHandlerHolder: the owner of the process's one loaded ZFS library. The agent's
// start-up makes one before it serves any command and keeps it until the command loop has ended:
//
//   CZfsLibInstanceHandlerHolder holder;                  // loads libzfs.so or throws
//   const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
//
// The holder object carries nothing itself: its constructor and destructor set and clear one
// process-wide shared pointer, guarded by one process-wide mutex that is held only to set, copy
// or clear that pointer - never across a libzfs call. Thread-safe.
#pragma once

#include <string>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "agents/zfs/zfs_lib_instance_handler.h"

namespace zfssupport {

class CZfsLibInstanceHandlerHolder : private boost::noncopyable {
public:
    static constexpr const char* kDefaultLibraryName = "libzfs.so";

    // Loads `library_name` (CZfsLibInstanceHandler) and stores the instance, replacing one stored
    // before. A failure gets the trace line "Failed to create zfs lib instance." and nothing is
    // stored.
    explicit CZfsLibInstanceHandlerHolder(const std::string& library_name = kDefaultLibraryName);
    // Drops the process-wide reference; the library is unloaded once no handle or call holds
    // another. A failure is logged as the warning "Failed to destroy
    // CZfsLibInstanceHandlerHolder."; never throws.
    ~CZfsLibInstanceHandlerHolder();

    // The stored instance (one more reference). Throws exc::runtime_exc_t "Zfs lib is not
    // loaded." when none is stored.
    static boost::shared_ptr<CZfsLibInstanceHandler> GetInstance();
};

}  // namespace zfssupport
