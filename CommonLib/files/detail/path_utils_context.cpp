#include "CommonLib/files/detail/path_utils_context.h"

#include <cstdio>

#include "CommonLib/errors/runtime_exc.h"

namespace util {
namespace detail {

const char* const kClassName = "CPathUtils";

void require_path(const std::string& path) {
    if (path.empty()) {
        throw exc::runtime_exc_t("Path is not set.");
    }
}

std::string octal_text(uint32_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%o", mode);
    return text;
}

}  // namespace detail
}  // namespace util
