// posix::posix_module_t (and lin::lin_module_t, the same with its own name): a loaded library
// owned for the object's lifetime, the owning alternative to the library functions
// (library_functions.h):
//
//   lin::lin_module_t module("libz.so.1");          // dlopen, RTLD_NOW | RTLD_GLOBAL
//   auto fn = module.GetSymbol("zlibVersion");      // throws when missing
//   // dlclose when module goes
//
// Not copyable; one thread at a time.
#pragma once

#include <string>

#include <boost/noncopyable.hpp>

namespace posix {

class posix_module_t : private boost::noncopyable {
public:
    // Stores the path and loads it. A failure raises exc::runtime_exc_t "Dynamic library cannot
    // be loaded. Path to library: [%1]. Error: [%2]" with the loader text; nothing is held.
    explicit posix_module_t(const std::string& path);
    // The same for a wide path, converted to UTF-8.
    explicit posix_module_t(const std::wstring& path);
    // dlclose of the handle.
    virtual ~posix_module_t();

    // The symbol's address. Missing: exc::runtime_exc_t "Failed to load <name>. Error = <loader
    // text>" followed by a line feed.
    void* GetSymbol(const char* name) const;

    const std::string& GetPath() const { return path_; }

private:
    std::string path_;
    void* handle_ = nullptr;
};

}  // namespace posix

namespace lin {

class lin_module_t : public posix::posix_module_t {
public:
    explicit lin_module_t(const std::string& path) : posix_module_t(path) {}
    explicit lin_module_t(const std::wstring& path) : posix_module_t(path) {}
};

}  // namespace lin
