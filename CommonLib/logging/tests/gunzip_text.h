// The text inside a gzip file, for the tests of rotated log archives.
#pragma once

#include <zlib.h>

#include <string>

namespace test_support {

// The uncompressed bytes of the gzip file at `path`; "" when it cannot be opened.
inline std::string gunzip(const std::string& path) {
    gzFile gz = ::gzopen(path.c_str(), "rb");
    std::string out;
    if (gz == nullptr) {
        return out;
    }
    char buffer[65536];
    int n = 0;
    while ((n = ::gzread(gz, buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<size_t>(n));
    }
    ::gzclose(gz);
    return out;
}

}  // namespace test_support
