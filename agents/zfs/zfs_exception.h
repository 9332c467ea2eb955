// zfssupport::CZfsException: the failure of a libzfs call, with the library's error code
// (libzfs_errno) and its description (libzfs_error_description) as the first message line; the
// caller's context, when given, is the second.
//
//   if (lib->zfs_snapshot(library.GetHandle(), name.c_str(), B_FALSE, nullptr) != 0) {
//       ThrowZfsError(library, "");                    // code and description only
//   }
//   const uint64_t used = lib->zfs_prop_get_int(handle, ZFS_PROP_USED);
//   ThrowIfZfsError(handler.GetLibHandle(), "Failed to get property.");
//
// The error functions read the code and text through the loaded library
// (CZfsLibInstanceHandlerHolder::GetInstance, "Zfs lib is not loaded." without one). A library
// handle keeps its last error until the next failure, so ThrowIfZfsError is meaningful only on a
// handle whose earlier failures were all reported. Safe in any thread for handles of its own.
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/exc_base.h"
#include "agents/zfs/libzfs_api.h"

namespace zfssupport {

class CZfsLibHandler;
class CZfsPoolHandler;
class CZfsHandler;

class CZfsException : public exc::exc_base_t {
public:
    // No lines but `text` as the one message line; `code` is the libzfs error code.
    CZfsException(int32_t code, const std::string& text);
    CZfsException(const CZfsException&) = default;
    CZfsException& operator=(const CZfsException&) = default;
    ~CZfsException() override;

    // Copy / throw as CZfsException, the code kept. The code is not part of the byte form.
    boost::shared_ptr<exc::exc_base_t> clone() const override;
    [[noreturn]] void raise() const override;

    int32_t GetErrorCode() const { return code_; }

private:
    int32_t code_;
};

// True when libzfs_errno of `library` is not 0.
bool HasZfsError(libzfs_handle_t* library);

// Throws CZfsException with the code and description of `library`'s last error, and `context`
// as a second message line when it is not empty. Never returns.
[[noreturn]] void ThrowZfsError(libzfs_handle_t* library, const std::string& context);
// The same for the handle of a library handler / of a pool handler (zpool_get_handle) / of a
// dataset or snapshot handler (zfs_get_handle).
[[noreturn]] void ThrowZfsError(const CZfsLibHandler& library, const std::string& context);
[[noreturn]] void ThrowZfsError(const CZfsPoolHandler& pool, const std::string& context);
[[noreturn]] void ThrowZfsError(const CZfsHandler& handle, const std::string& context);

// ThrowZfsError(library, context) when HasZfsError(library); otherwise returns.
void ThrowIfZfsError(libzfs_handle_t* library, const std::string& context);

}  // namespace zfssupport
