// ToForwardSlashes: two paths joined (util::fs_combine_path) with every backslash of the result
// turned into "/", for paths that may arrive in either form:
//
//   ToForwardSlashes("C:\\dir", "sub\\file");   // "C:/dir/sub/file"
//
// Pure; safe in any thread.
#pragma once

#include <string>

std::string ToForwardSlashes(const std::string& first, const std::string& second);
std::wstring ToForwardSlashes(const std::wstring& first, const std::wstring& second);
