// security::IFilesAccessPermissions: the file-access policy, the hook through which a program can
// refuse paths before any file operation touches them. Every POSIX file open or create hands its
// path to CCommonLibCtx::CheckFileAccessPermissions, which passes it to the policy in force:
//
//   CCommonLibCtx::Instance()->CheckFileAccessPermissions(util::str_t(path));   // throws on refusal
//
// The system has one policy, security::CUnrestrictedFilesAccessPermissions, which allows every
// path. Policies are shared by the context and called under its context mutex.
#pragma once

#include "CommonLib/text/str_t.h"

namespace security {

class IFilesAccessPermissions {
public:
    // Returns when `path` may be used; a refusal is an exception, which reaches the caller of the
    // file operation.
    virtual void CheckAccess(const util::str_t& path) = 0;
    virtual ~IFilesAccessPermissions() = default;
};

// Allows every path: the empty one and relative ones with ".." included.
class CUnrestrictedFilesAccessPermissions : public IFilesAccessPermissions {
public:
    void CheckAccess(const util::str_t&) override {}
};

}  // namespace security
