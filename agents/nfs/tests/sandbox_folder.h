// The NFS agent's sandbox tests export folders they make below the sandbox's TMPDIR, which goes
// with the sandbox.
#pragma once

#include <cstdlib>
#include <string>

#include <boost/filesystem.hpp>

namespace test_support {

// "<TMPDIR>/<name>", made with its parents when missing.
inline std::string make_folder(const std::string& name) {
    const std::string path = std::string(std::getenv("TMPDIR")) + "/" + name;
    boost::filesystem::create_directories(path);
    return path;
}

}  // namespace test_support
