#include "agents/zfs/zfs_lib_instance_handler_holder.h"

#include <mutex>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "agents/framework/agent_log_sections.h"

namespace zfssupport {
namespace {

struct holder_state_t {
    std::mutex mutex;
    boost::shared_ptr<CZfsLibInstanceHandler> instance;  // guarded by mutex
};

// Never destroyed: handles released by threads that run on at exit may still ask for it.
holder_state_t& state() {
    static holder_state_t* s = new holder_state_t;
    return *s;
}

}  // namespace

CZfsLibInstanceHandlerHolder::CZfsLibInstanceHandlerHolder(const std::string& library_name) {
    // A previous instance, if any, is let go after the lock is released.
    boost::shared_ptr<CZfsLibInstanceHandler> previous;
    try {
        std::lock_guard<std::mutex> lock(state().mutex);
        previous = boost::shared_ptr<CZfsLibInstanceHandler>(new CZfsLibInstanceHandler(library_name));
        state().instance.swap(previous);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to create zfs lib instance.", e);
    }
}

CZfsLibInstanceHandlerHolder::~CZfsLibInstanceHandlerHolder() {
    try {
        boost::shared_ptr<CZfsLibInstanceHandler> dropped;
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            dropped.swap(state().instance);
        }
        // The unload, when this was the last reference, runs outside the lock.
    } catch (const std::exception& e) {
        library_log().warning_with_exception("Failed to destroy CZfsLibInstanceHandlerHolder.", e);
    }
}

boost::shared_ptr<CZfsLibInstanceHandler> CZfsLibInstanceHandlerHolder::GetInstance() {
    boost::shared_ptr<CZfsLibInstanceHandler> copy;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        copy = state().instance;
    }
    if (!copy) {
        throw exc::runtime_exc_t("Zfs lib is not loaded.");
    }
    return copy;
}

}  // namespace zfssupport
