// A temporary folder for one test, removed with everything in it when the object goes.
//
//     test_support::TempFolder folder("kavor zfs");   // /tmp/kavor zfs.Ab12Cd
//     WriteFile(folder.Path() + "/file", ...);
#pragma once

#include <string>

namespace test_support {

class TempFolder {
public:
    // Creates "<TMPDIR or /tmp>/<prefix>.XXXXXX" (mode 0700). Throws std::runtime_error when it cannot.
    explicit TempFolder(const std::string& prefix);
    // Removes the folder and its content, unless something is still mounted on it or below it
    // (then the folder stays and a line on standard error says so). Never throws.
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace test_support
