/*
 * Ties a dlopen handle to an object's lifetime and turns loader failures into exceptions that
 * carry the dlerror text.
 */
#include "CommonLib/threads/posix_module.h"

#include <dlfcn.h>

#include <sstream>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/text_encoding.h"

namespace posix {

namespace {

// dlerror returns null when no error is pending, which must not reach the std::string constructor.
// Reading the text also clears it, so it is fetched once per failure.
std::string loader_text() {
    const char* error = dlerror();
    return error != nullptr ? error : "";
}

}  // namespace

posix_module_t::posix_module_t(const std::string& path) : path_(path) {
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (handle_ == nullptr) {
        const std::string error = loader_text();
        throw exc::runtime_exc_t("Dynamic library cannot be loaded. Path to library: [%1]. Error: [%2]",
                                 path_, error);
    }
}

posix_module_t::posix_module_t(const std::wstring& path) : posix_module_t(util::wide_to_utf8(path)) {}

posix_module_t::~posix_module_t() {
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

void* posix_module_t::GetSymbol(const char* name) const {
    dlerror();  // a stale text of an earlier call must not be reported for this one
    void* address = dlsym(handle_, name);
    const char* error = dlerror();
    // A symbol whose address really is null also counts as missing; the message then has an empty
    // error text.
    if (address == nullptr || error != nullptr) {
        std::ostringstream text;
        text << "Failed to load " << name << ". Error = " << (error != nullptr ? error : "") << "\n";
        throw exc::runtime_exc_t(text.str());
    }
    return address;
}

}  // namespace posix
