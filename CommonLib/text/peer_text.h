// A text that a peer chose (a fingerprint, a name, a claim), as a log line or an error may
// show it: the text itself when it is short, else its first kPeerTextShown bytes (whole UTF-8
// characters) and the length of the whole, so that no peer decides what fills the log:
//
//   util::peer_text("ABCD");                  // "ABCD"
//   util::peer_text(std::string(200, 'A'));   // 64 "A" and "... (200 bytes)"
//
// Pure; safe in any thread.
#pragma once

#include <cstddef>
#include <string>

namespace util {

// The longest text shown whole.
constexpr size_t kPeerTextShown = 64;

std::string peer_text(const std::string& text);

}  // namespace util
