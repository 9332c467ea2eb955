#include "CommonLib/threads/library_functions.h"

#include <dlfcn.h>

#include <exception>

#include "CommonLib/logging/log_section.h"
#include "CommonLib/threads/dl_open_exc.h"

namespace lin {

void* OpenLibrary(const std::string& path, int flags) {
    void* handle = dlopen(path.c_str(), flags);
    if (handle == nullptr) {
        const char* error = dlerror();
        if (error != nullptr) {
            throw CDLOpenExc("Failed to open library [%1]: %2.", path, std::string(error));
        }
        throw CDLOpenExc("Failed to open library [%1]: Unknown error.", path);
    }
    return handle;
}

void* GetLibrarySymbol(void* handle, const std::string& name) {
    dlerror();  // a stale text of an earlier call must not be reported for this one
    void* address = dlsym(handle, name.c_str());
    if (address == nullptr) {
        const char* error = dlerror();
        if (error != nullptr) {
            throw CDLOpenExc("Failed to load symbol [%1]: %2.", name, std::string(error));
        }
        throw CDLOpenExc("Failed to load symbol [%1]: Unknown error.", name);
    }
    return address;
}

void UnloadLibrary(void*& handle) {
    if (dlclose(handle) != 0) {
        const char* error = dlerror();
        throw CDLOpenExc("Failed to unload library: %1.", std::string(error != nullptr ? error : ""));
    }
    handle = nullptr;
}

void* LoadLibrary(const std::string& path, int flags) {
    logging::general_section().message("Trying to load library [%1].", path);
    try {
        void* handle = OpenLibrary(path, flags);
        logging::general_section().message("Library [%1] was loaded successfully.", path);
        return handle;
    } catch (const std::exception& e) {
        logging::general_section().warning_with_exception("Failed to load library [%1].", path, e);
        return nullptr;
    }
}

void* LoadFirstLibrary(const std::vector<std::string>& paths, int flags) {
    for (const std::string& path : paths) {
        if (void* handle = LoadLibrary(path, flags)) {
            return handle;
        }
    }
    return nullptr;
}

}  // namespace lin
