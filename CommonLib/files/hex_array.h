// Hexadecimal text to a byte array, for values written as hex pairs with optional blanks
// between them:
//
//   util::hex_to_array("0a 1B");   // the 4 bytes 0A 1B 00 00
//
// The array has (text length / 2) + 2 bytes, blanks counted: the decoded bytes first, zero
// bytes after them. Pure; safe in any thread.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/array.h"

namespace util {

// Blanks (' ') are skipped; every other position starts a group of two characters (one when it
// is the last), read in base 16 with util::str_to_long, whose low byte is stored next. A group
// that does not start with a hex digit (a sign or white space aside) raises exc::runtime_exc_t
// "Cannot convert string value to signed integer. Given string: [%1]." with the group; reading
// stops at the group's first non-digit, so "a" followed by a blank gives 0A.
boost::shared_ptr<cnt::array_t<char>> hex_to_array(const std::string& text);

}  // namespace util
