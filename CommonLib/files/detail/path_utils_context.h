// What the CPathUtils operations share for their failures: the class name of their context
// lines and the empty-path check. For CPathUtils' own files only.
#pragma once

#include <cstdint>
#include <string>

namespace util {
namespace detail {

extern const char* const kClassName;

// exc::runtime_exc_t "Path is not set." for an empty path.
void require_path(const std::string& path);

// The mode in octal without prefix, as the context lines show it.
std::string octal_text(uint32_t mode);

}  // namespace detail
}  // namespace util
