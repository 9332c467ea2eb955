// A temporary folder for one test, removed with everything in it when the object goes.
//
//     test_support::temp_folder_t folder("kavor zfs");   // /tmp/kavor zfs.Ab12Cd
//     WriteFile(folder.path() + "/file", ...);
#pragma once

#include <string>

namespace test_support {

class temp_folder_t {
public:
    // Creates "<TMPDIR or /tmp>/<prefix>.XXXXXX" (mode 0700). Throws std::runtime_error when it cannot.
    explicit temp_folder_t(const std::string& prefix);
    // Removes the folder and its content, unless something is still mounted on it or below it
    // (then the folder stays and a line on standard error says so). Never throws.
    ~temp_folder_t();
    temp_folder_t(const temp_folder_t&) = delete;
    temp_folder_t& operator=(const temp_folder_t&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace test_support
