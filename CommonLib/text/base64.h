// Base64 (RFC 4648, standard alphabet "A-Za-z0-9+/", "=" fill): the system's one codec for
// byte strings in command arguments, XML attributes, scrambled settings and PEM text.
//
//   util::base64_encode(std::string("foobar"));           // "Zm9vYmFy"
//   util::base64_encode(der.data(), der.size(), pem, 64, "\n");  // PEM body lines
//   util::base64_decode("Zm9vYmFy");                       // "foobar"
//
// Encoding writes standard Base64 with "=" fill; with a line length L > 0 the separator
// follows every L characters written ("=" counted), so an output whose length is a multiple
// of L ends with the separator; L = 0 gives one line.
// Decoding is lenient and never fails: "\r" and "\n" are skipped anywhere, "=" or any other
// character outside the alphabet ends the text silently, and an incomplete last group gives
// what it holds (2 characters one byte, 3 two bytes, 1 nothing). Decoding reserves the input's
// length first, so the output is not reallocated while it is filled.
//
// Every output is emptied first. The secure forms write into the byte array over the wiping
// allocator (crypto::sec_allocator_t), so decoded secrets leave no copy in freed memory.
// Pure functions over one constant table; safe in any thread; they fail only for want of
// memory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "CommonLib/crypto/openssl/sec_allocator.h"
#include "CommonLib/streams/array.h"

namespace util {

// ---- Encoding --------------------------------------------------------------------------------

// One line.
std::string base64_encode(const char* data, size_t size);
std::string base64_encode(const std::vector<char>& data);
std::string base64_encode(const std::string& data);
// The core: into `out`, a separator after every `line_length` characters (0: one line).
void base64_encode(const char* data, size_t size, std::string& out, size_t line_length,
                   const std::string& separator);
// The same into byte containers.
void base64_encode(const char* data, size_t size, std::vector<char>& out, size_t line_length,
                   const std::string& separator);
void base64_encode(const char* data, size_t size, std::vector<unsigned char>& out, size_t line_length,
                   const std::string& separator);
void base64_encode(const char* data, size_t size, cnt::array_t<char, crypto::sec_allocator_t<char>>& out,
                   size_t line_length, const std::string& separator);

// ---- Decoding --------------------------------------------------------------------------------

void base64_decode(const std::string& text, std::vector<char>& out);
// The decoded bytes as a string; "" for an empty text.
std::string base64_decode(const std::string& text);
void base64_decode(const char* data, size_t size, std::vector<unsigned char>& out);
void base64_decode(const char* data, size_t size, std::string& out);
void base64_decode(const char* data, size_t size, cnt::array_t<char, crypto::sec_allocator_t<char>>& out);

// ---- Tests -----------------------------------------------------------------------------------

// "A"-"Z", "a"-"z", "0"-"9", "+" and "/".
bool is_base64_char(char c);
// The text without its trailing "=" passes is_base64_char throughout. "" is true; a text of
// "=" only is false (nothing is removed when no other character would remain).
bool is_base64(const std::string& text);

}  // namespace util
