// CBasicString: the tokenizer of the path look-ups, cutting a text at any of a set of delimiter
// characters, with or without case:
//
//   CBasicString::Split("/a//b/", "/", true, true);    // "", "a", "", "b"
//   CBasicString::Split("aXbxc", "x", false, false);   // "a", "b", "c"
//
// Pure, safe in any thread.
#pragma once

#include <string>
#include <vector>

class CBasicString {
public:
    // The tokens of `text` between bytes of `delimiters`, in order and in their own letter
    // case. Empty tokens are kept only with `keep_empty`; a delimiter as the last byte adds no
    // empty token, and an empty text gives none. Without `case_sensitive` the delimiters and
    // the examined bytes are compared lower-cased (tolower, byte by byte). A failure while
    // preparing the lower-cased delimiters gets the trace line "CBasicString: IndexOf failed.".
    static std::vector<std::string> Split(const std::string& text, const std::string& delimiters,
                                          bool keep_empty, bool case_sensitive);
};
