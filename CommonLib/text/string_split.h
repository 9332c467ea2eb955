// Cutting a text into parts at any byte of a delimiter set.
//
//   std::vector<std::string> parts;
//   util::str_split("/a//b/", "/", parts, false);   // "a", "b"
//   util::str_split(",a,,b,", ",", parts);          // "", "a", "", "b" (no part after the last ",")
//
// Pure, safe in any thread; fails only for want of memory.
#pragma once

#include <string>
#include <vector>

namespace util {

// Appends to `parts` (which is not cleared) the pieces of `text` between bytes of
// `delimiters`. With `keep_empty` an empty piece between neighbouring delimiters or before a
// leading one is kept, without it none; a delimiter as the very last byte adds no empty piece,
// and an empty text adds nothing.
void str_split(const std::string& text, const std::string& delimiters, std::vector<std::string>& parts,
               bool keep_empty = true);

}  // namespace util
