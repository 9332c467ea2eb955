// Base64 text of byte strings as the command protocol and the certificate code carry them:
// standard Base64 (RFC 4648 alphabet, "=" fill), one line without breaks.
//
//   util::to_base64(std::string("abc"));   // "YWJj"
//   util::from_base64("YWJj");             // "abc"
//
// from_base64 treats the decoded bytes as text: it ends at the first zero byte, so values
// holding zero bytes are not carried whole this way. Pure functions; safe in any thread; they
// fail only for want of memory.
#pragma once

#include <string>
#include <vector>

namespace util {

// The bytes of `data` in Base64; "" for no bytes.
std::string to_base64(const std::string& data);
std::string to_base64(const std::vector<char>& data);

// The decoded bytes (util::base64_decode, lenient: it never fails) up to the first zero byte.
std::string from_base64(const std::string& text);

}  // namespace util
