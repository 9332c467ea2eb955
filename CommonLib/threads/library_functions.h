// The thin layer over the dynamic loader: open a library, bind its symbols by name, unload it.
// The ZFS agent binds libzfs this way, the NTLM authenticator its helper library:
//
//   void* handle = lin::OpenLibrary("libzfs.so", RTLD_NOW);       // throws lin::CDLOpenExc
//   auto fn = reinterpret_cast<int (*)()>(lin::GetLibrarySymbol(handle, "libzfs_init"));
//   lin::UnloadLibrary(handle);                                    // handle is null after it
//
//   void* any = lin::LoadFirstLibrary({"libzfs.so.4", "libzfs.so"}, RTLD_NOW);  // null: none
//
// Failures carry the loader's text (dlerror), read at once on the failing thread, since the
// loader keeps its last error per thread. Paths and names are UTF-8. Safe in any thread.
#pragma once

#include <string>
#include <vector>

namespace lin {

// dlopen(path, flags). A null handle raises lin::CDLOpenExc "Failed to open library [%1]: %2."
// (path, loader text), or "Failed to open library [%1]: Unknown error." without a text.
void* OpenLibrary(const std::string& path, int flags);
// dlsym(handle, name). A null address raises "Failed to load symbol [%1]: %2." (name, loader
// text), or "Failed to load symbol [%1]: Unknown error.".
void* GetLibrarySymbol(void* handle, const std::string& name);
// dlclose(handle), then handle = null. A failure raises "Failed to unload library: %1." with the
// loader text and leaves the handle as it was.
void UnloadLibrary(void*& handle);

// OpenLibrary, logging "Trying to load library [%1]." and "Library [%1] was loaded
// successfully." (info) on the general section; a failure is logged as the warning "Failed to
// load library [%1]." with the exception and gives null. Never throws a load failure.
void* LoadLibrary(const std::string& path, int flags);
// LoadLibrary of each path in order; the first handle that is not null, or null when every path
// fails or the list is empty.
void* LoadFirstLibrary(const std::vector<std::string>& paths, int flags);

}  // namespace lin
