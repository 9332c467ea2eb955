#include "CommonLib/files/to_forward_slashes.h"

#include <algorithm>

#include "CommonLib/files/fs_path_text.h"

std::string ToForwardSlashes(const std::string& first, const std::string& second) {
    std::string joined = util::fs_combine_path(first, second);
    std::replace(joined.begin(), joined.end(), '\\', '/');
    return joined;
}

std::wstring ToForwardSlashes(const std::wstring& first, const std::wstring& second) {
    std::wstring joined = util::fs_combine_path(first, second);
    std::replace(joined.begin(), joined.end(), L'\\', L'/');
    return joined;
}
