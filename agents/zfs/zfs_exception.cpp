/*
 * Turns the last error recorded on a library handle into a CZfsException. The overloads for
 * library, pool and dataset handlers only find their libzfs handle and pass it to the one
 * ThrowZfsError that reads code and text, so they must run before another failing call replaces
 * that error.
 */
#include "agents/zfs/zfs_exception.h"

#include <boost/make_shared.hpp>

#include "agents/zfs/zfs_handlers.h"
#include "agents/zfs/zfs_lib_instance_handler_holder.h"

namespace zfssupport {

CZfsException::CZfsException(int32_t code, const std::string& text) : code_(code) {
    add_message(text);
}

CZfsException::~CZfsException() = default;

boost::shared_ptr<exc::exc_base_t> CZfsException::clone() const {
    return boost::make_shared<CZfsException>(*this);
}

// Throwing a copy as the concrete type keeps code_ and lets a CZfsException catch clause match;
// throwing through a base reference would slice both away.
void CZfsException::raise() const {
    throw CZfsException(*this);
}

bool HasZfsError(libzfs_handle_t* library) {
    return CZfsLibInstanceHandlerHolder::GetInstance()->libzfs_errno(library) != 0;
}

void ThrowZfsError(libzfs_handle_t* library, const std::string& context) {
    const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
    const int32_t code = lib->libzfs_errno(library);
    const char* description = lib->libzfs_error_description(library);
    // A null description becomes an empty first line, since building a std::string from a null
    // pointer is undefined.
    CZfsException error(code, description == nullptr ? std::string() : std::string(description));
    if (!context.empty()) {
        error.add_message(context);
    }
    throw error;
}

void ThrowZfsError(const CZfsLibHandler& library, const std::string& context) {
    ThrowZfsError(library.GetHandle(), context);
}

void ThrowZfsError(const CZfsPoolHandler& pool, const std::string& context) {
    ThrowZfsError(pool.GetLibHandle(), context);
}

void ThrowZfsError(const CZfsHandler& handle, const std::string& context) {
    ThrowZfsError(handle.GetLibHandle(), context);
}

void ThrowIfZfsError(libzfs_handle_t* library, const std::string& context) {
    if (HasZfsError(library)) {
        ThrowZfsError(library, context);
    }
}

}  // namespace zfssupport
