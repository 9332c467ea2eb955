// CCommonLibCtx: the process-wide context of the common library. It owns the library's shared
// services; so far the standard-output multiplexor through which the logging layer's print
// functions pass their error texts, and the file-access policy that every file open asks first:
//
//   CCommonLibCtx::Instance()->GetCoutMultiplexor()->WriteError(text);
//   CCommonLibCtx::Instance()->CheckFileAccessPermissions(util::str_t(path));
//
// Created on first use and kept to the very end of the process, so code running at exit can
// still reach it.
#pragma once

#include <mutex>

#include <boost/shared_ptr.hpp>

namespace io {
class CCoutMultiplexor;
}  // namespace io
namespace security {
class IFilesAccessPermissions;
}  // namespace security
namespace util {
class str_t;
}  // namespace util

class CCommonLibCtx {
public:
    CCommonLibCtx(const CCommonLibCtx&) = delete;
    CCommonLibCtx& operator=(const CCommonLibCtx&) = delete;
    // Clears the multiplexor (its redirectors are removed); a std::exception there is logged
    // as an error on the general section.
    ~CCommonLibCtx();

    // The process-wide context; the first call constructs it. Thread-safe.
    static boost::shared_ptr<CCommonLibCtx> Instance();

    // The context's multiplexor; never changes after construction, read without a lock.
    boost::shared_ptr<io::CCoutMultiplexor> GetCoutMultiplexor() const { return cout_multiplexor_; }

    // Hands `path` to the file-access policy under the context mutex; the policy's refusal (an
    // exception) reaches the caller. The policy in force allows every path.
    void CheckFileAccessPermissions(const util::str_t& path);
    // Replaces the policy under the context mutex. `policy` must not be empty.
    void SetFilesAccessPermissions(const boost::shared_ptr<security::IFilesAccessPermissions>& policy);

private:
    CCommonLibCtx();

    std::recursive_mutex context_mutex_;
    boost::shared_ptr<io::CCoutMultiplexor> cout_multiplexor_;
    boost::shared_ptr<security::IFilesAccessPermissions> files_access_;  // guarded by context_mutex_
};
