#include "CommonLib/config/common_lib_ctx.h"

#include <exception>
#include <mutex>

#include <boost/make_shared.hpp>

#include "CommonLib/files/files_access_permissions.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/streams/cout_multiplexor.h"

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

}  // namespace

CCommonLibCtx::CCommonLibCtx()
    : cout_multiplexor_(boost::make_shared<io::CCoutMultiplexor>()),
      files_access_(boost::make_shared<security::CUnrestrictedFilesAccessPermissions>()) {}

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

void CCommonLibCtx::CheckFileAccessPermissions(const util::str_t& path) {
    std::lock_guard<std::recursive_mutex> lock(context_mutex_);
    files_access_->CheckAccess(path);
}

void CCommonLibCtx::SetFilesAccessPermissions(
    const boost::shared_ptr<security::IFilesAccessPermissions>& policy) {
    std::lock_guard<std::recursive_mutex> lock(context_mutex_);
    files_access_ = policy;
}
