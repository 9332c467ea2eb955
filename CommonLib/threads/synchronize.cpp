#include "CommonLib/threads/synchronize.h"

#include <exception>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_section.h"

namespace synch {

namespace {

const boost::shared_ptr<CAbstractLock>& checked(const boost::shared_ptr<CAbstractLock>& lock) {
    if (!lock) {
        throw exc::runtime_exc_t("Failed to synchronize {null} object");
    }
    return lock;
}

}  // namespace

RSynchronize::RSynchronize(const boost::shared_ptr<CAbstractLock>& lock) : lock_(checked(lock)) {
    lock_->RLock();
}

RSynchronize::~RSynchronize() {
    try {
        lock_->RUnlock();
    } catch (const std::exception& e) {
        logging::general_section().error_with_exception("Failed to destroy RSynchronize", e);
    }
}

WSynchronize::WSynchronize(const boost::shared_ptr<CAbstractLock>& lock) : lock_(checked(lock)) {
    lock_->WLock();
}

WSynchronize::~WSynchronize() {
    try {
        lock_->WUnlock();
    } catch (const std::exception& e) {
        logging::general_section().error_with_exception("Failed to destroy WSynchronize", e);
    }
}

}  // namespace synch
