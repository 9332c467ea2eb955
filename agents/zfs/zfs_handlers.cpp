/*
 * Ties each libzfs handle to the lifetime of a C++ object. Library and pool handlers ask the
 * holder for the loaded library at each call, so their destructors must cope with its absence;
 * dataset handlers carry their own reference instead.
 */
#include "agents/zfs/zfs_handlers.h"

#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "agents/zfs/zfs_lib_instance_handler_holder.h"

namespace zfssupport {

CZfsLibHandler::CZfsLibHandler() : handle_(CZfsLibInstanceHandlerHolder::GetInstance()->libzfs_init()) {
    if (handle_ == nullptr) {
        throw exc::runtime_exc_t("Failed to init zfs handle.");
    }
}

CZfsLibHandler::~CZfsLibHandler() {
    // GetInstance throws without a loaded library, and an exception leaving a destructor would end
    // the process.
    try {
        CZfsLibInstanceHandlerHolder::GetInstance()->libzfs_fini(handle_);
    } catch (const std::exception&) {
        // The library is gone, and the handle with it.
    }
}

boost::shared_ptr<CZfsLibHandler> CZfsLibHandler::Create() {
    return boost::make_shared<CZfsLibHandler>();
}

CZfsPoolHandler::CZfsPoolHandler(zpool_handle_t* handle) : handle_(handle) {}

CZfsPoolHandler::CZfsPoolHandler(zpool_handle_t* handle, boost::shared_ptr<CZfsHandler> owner)
    : handle_(handle), owner_(std::move(owner)) {}

CZfsPoolHandler::~CZfsPoolHandler() {
    // A borrowed handle is left to its dataset: owner_ is released after this body, and the last
    // reference closes the dataset handle.
    if (handle_ == nullptr || owner_) {
        return;
    }
    try {
        CZfsLibInstanceHandlerHolder::GetInstance()->zpool_close(handle_);
    } catch (const std::exception&) {
        // The library is gone, and the handle with it.
    }
}

libzfs_handle_t* CZfsPoolHandler::GetLibHandle() const {
    return CZfsLibInstanceHandlerHolder::GetInstance()->zpool_get_handle(handle_);
}

CZfsHandler::CZfsHandler(zfs_handle_t* handle)
    : lib_(CZfsLibInstanceHandlerHolder::GetInstance()), handle_(handle) {}

CZfsHandler::~CZfsHandler() {
    if (handle_ != nullptr) {
        // Members are destroyed after this body, so lib_ still keeps the library loaded during the
        // close.
        lib_->zfs_close(handle_);
    }
}

libzfs_handle_t* CZfsHandler::GetLibHandle() const {
    return lib_->zfs_get_handle(handle_);
}

}  // namespace zfssupport
