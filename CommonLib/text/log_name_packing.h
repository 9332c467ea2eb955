// Log-name packing: a reversible escape of a file path, so that the path can travel inside
// the comma-separated log options text ("-lflush,cleanup,nofollow,%1") by which a command
// opens its log; the log set-up unpacks it.
//
//   util::pack_log_name("/var/log/a-b_c,d.log");     // "/var/log/a_Bb__c_Ad.log"
//   util::unpack_log_name("/var/log/a_Bb__c_Ad.log"); // "/var/log/a-b_c,d.log"
//
// Packed forms: ',' "_A", '-' "_B", '+' "_C", '@' "_D", '&' "_E", '{' "_F", '}' "_G",
// '\'' "_H", '"' "_I", '_' "__", and each byte 0x80-0xFF "_X" with util::char_to_hex4 of the
// byte ("_Xffc3" for 0xC3); every other byte is copied. For every input,
// unpack_log_name(pack_log_name(x)) == x. Pure; safe in any thread.
#pragma once

#include <string>

namespace util {

// The packed text. Never fails beyond memory exhaustion.
std::string pack_log_name(const std::string& text);

// The text as it was before packing. "_X" takes the next four characters, read with
// util::str_to_long(text, 16), and keeps the low 8 bits ("_X00c3" also gives 0xC3). Raises
// exc::runtime_exc_t:
//   '_' last                 "Failed to unpack log name string: Unexpected end of sequence"
//   '_' and an unknown c     "Failed to unpack log name string: Incorrect sequence: [c]."
//   fewer than 4 after "_X"  "Failed to unpack log char value: Unexpected end of sequence"
//   4 non-hex characters     "Cannot convert string value to signed integer. Given string: [...]."
std::string unpack_log_name(const std::string& packed);

}  // namespace util
