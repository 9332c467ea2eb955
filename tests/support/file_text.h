// Small files in tests: their whole text, writing one, the permission bits of a path and the
// names in a folder.
//
//   test_support::write_file(at("a"), "x");
//   EXPECT_EQ(test_support::read_file(at("a")), "x");
//   EXPECT_EQ(test_support::mode_of(at("a")), 0644u);
//   EXPECT_EQ(test_support::folder_entries(folder), std::vector<std::string>{"a"});
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace test_support {

// The file's bytes; "" when it cannot be read.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes the file hold exactly `text`, creating it when missing.
inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The permission bits of the path itself (a link is not followed); all ones when it cannot be
// examined, which no expected mode equals.
inline uint32_t mode_of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return 0xffffffff;
    }
    return st.st_mode & 07777;
}

// The names in `folder` but "." and "..", in the order the folder lists them; none when it
// cannot be opened.
inline std::vector<std::string> folder_entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(dir);
    }
    return names;
}

}  // namespace test_support
