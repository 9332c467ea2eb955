// A text that a peer chose (a fingerprint, a name, a claim, a method), as a log line or an error
// may show it: as data, never as the log's own layout. Its first kPeerTextShown bytes (whole
// UTF-8 characters) and the length of the whole when it is longer, so that no peer decides what
// fills the log; and every byte that could end, break or redraw a line escaped:
//
//   util::peer_text("ABCD");                  // "ABCD"
//   util::peer_text(std::string(200, 'A'));   // 64 "A" and "... (200 bytes)"
//   util::peer_text("X\nY\x1b[2K");           // "X\x0aY\x1b[2K" (backslash, "x", two hex digits)
//
// Escaped: the bytes below 0x20 and 0x7F as "\xNN" (two lower-case hex digits), the C1 controls
// (U+0080 to U+009F) and the line and paragraph separators U+2028 and U+2029 as "\uNNNN", and
// each byte that is not part of a well-formed UTF-8 character as "\xNN". Everything else, the
// backslash included, is shown as it came.
//
// Pure; safe in any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace util {

// The longest text shown whole (in the peer's bytes, before escaping).
constexpr size_t kPeerTextShown = 64;

// Cut and escaped, as above.
std::string peer_text(std::string_view text);
// Escaped as above, the whole text: for a text that is bounded already.
std::string escaped_peer_text(std::string_view text);
// Escaped as above except the line feed, which stays: for a text that is many lines by design
// (a command's dump, an exception's message and trace lines), whose lines the log marks as the
// continuation of their record.
std::string escaped_peer_lines(std::string_view text);

}  // namespace util
