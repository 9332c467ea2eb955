// Cutting a text into parts: at any byte of a delimiter set, at every case-insensitive
// occurrence of a separator string, with trimming, into fixed-size chunks, into numbers, and
// into the arguments of an argument line (quotes kept or removed).
//
//   std::vector<std::string> parts;
//   util::str_split("/a//b/", "/", parts, false);        // "a", "b"
//   util::str_split(",a,,b,", ",", parts);               // "", "a", "", "b" (no part after the last ",")
//   util::str_split_nocase("xandYAndz", "AND", parts);   // "x", "Y", "z"
//   util::str_split_and_trim("a , b,,c", ",", " ");      // "a", "b", "c"
//   util::parse_integer_list("0x10 010 9", 0);           // 16, 8, 9
//   util::split_arguments("say \"hello world\" 'x y'");  // say, "hello world", 'x y'
//
// Narrow texts are bytes; case-insensitive means strncasecmp / wcsncasecmp in the current
// locale over the separator's length. Each function says whether it appends to the list it is
// given, clears it, or returns a new one. Pure, safe in any thread; besides the failures named
// below they fail only for want of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

namespace util {

// ---- At a delimiter set ----------------------------------------------------------------------

// Appends to `parts` (which is not cleared) the pieces of `text` between bytes of
// `delimiters`. With `keep_empty` an empty piece between neighbouring delimiters or before a
// leading one is kept, without it none; a delimiter as the very last byte adds no empty piece,
// and an empty text adds nothing.
void str_split(const std::string& text, const std::string& delimiters, std::vector<std::string>& parts,
               bool keep_empty = true);
// The same with the one delimiter `delimiter`.
void str_split_char(const std::string& text, char delimiter, std::vector<std::string>& parts,
                    bool keep_empty = true);
// Clears `parts`, then splits the UTF-8 forms of text and delimiters as str_split and converts
// each part back (util::wide_to_utf8 / util::utf8_to_wide). The delimiters are therefore UTF-8
// bytes: one outside ASCII splits at each of its bytes, and a part cut inside a character
// raises the conversion's error.
void wstr_split(const std::wstring& text, const std::wstring& delimiters, std::vector<std::wstring>& parts,
                bool keep_empty = true);
// The same into a new shared list, empty parts kept.
boost::shared_ptr<std::vector<std::wstring>> wstr_split(const std::wstring& text,
                                                        const std::wstring& delimiters);

// ---- At a separator string, ignoring case --------------------------------------------------

// At the first position where `separator` matches ignoring case: the bytes before it into
// `before`, those after it into `after` (empty when the match ends the text), and true. No
// match, or a text shorter than the separator: false, both outputs unchanged. `text` may be
// the same object as `after` (or `before`). An empty separator matches at 0.
bool str_split_once_nocase(const std::string& text, const std::string& separator, std::string& before,
                           std::string& after);
bool wstr_split_once_nocase(const std::wstring& text, const std::wstring& separator, std::wstring& before,
                            std::wstring& after);
// Appends the pieces of `text` between the matches of `separator` (ignoring case), then the
// rest: an empty text gives one empty part, a separator at the end a final empty part, two
// adjacent separators an empty part between them. An empty separator would match forever
// without consuming anything: it raises exc::runtime_exc_t
// "Cannot split text at an empty separator." and appends nothing.
void str_split_nocase(const std::string& text, const std::string& separator, std::vector<std::string>& parts);
void wstr_split_nocase(const std::wstring& text, const std::wstring& separator,
                       std::vector<std::wstring>& parts);

// ---- With trimming ---------------------------------------------------------------------------

// A new list of the parts of `text` between occurrences of `separator`, each without leading
// and trailing bytes of the trim set or of the separator's own bytes; inner ones stay. Runs of
// separators and stretches made only of those bytes give no part: ("a , b,,c", ",", " ")
// gives "a", "b", "c"; ("  ,  ", ",", " \t") gives none.
std::vector<std::string> str_split_and_trim(const std::string& text, const std::string& separator,
                                            const std::string& trim);

// ---- Into chunks -----------------------------------------------------------------------------

// Clears `chunks`, then appends `text` cut into pieces of `size` bytes (units), the last one
// holding the remainder; an empty text gives none. A size of 0 raises exc::runtime_exc_t
// "Cannot split text into chunks of size 0." and leaves `chunks` unchanged.
void str_split_chunks(const std::string& text, size_t size, std::vector<std::string>& chunks);
void wstr_split_chunks(const std::wstring& text, size_t size, std::vector<std::wstring>& chunks);

// ---- Into numbers ----------------------------------------------------------------------------

// A new list of the numbers strtoll reads one after another from `text` with `base` (0: the
// prefix decides, "0x" hex, "0" octal), each read starting where the last stopped, white
// space before each skipped; reading ends at the end of the text or where no number can be
// read ("1,2" gives 1 only). Values beyond 64 bits are clamped as strtoll clamps them.
std::vector<int64_t> parse_integer_list(const std::string& text, int base);

// ---- Argument lines --------------------------------------------------------------------------

// A new list of the arguments of `text`: separated by runs of blanks (" " only) outside
// quotes; a double or single quote opens a stretch the next same quote closes, in which blanks
// and the other quote are ordinary; the quotes stay in the argument ("a\"b c\"d" is one
// argument). No empty argument. A text ending inside a stretch raises exc::runtime_exc_t
// "Inconsistent argument string".
std::vector<std::string> split_arguments(const std::string& text);
// Appends the arguments of `text` with their quotes removed: blanks and tabs outside quotes
// separate, "'" and '"' open and close their stretches (a quote of the other kind inside a
// stretch is kept when the argument so far is not empty). A quote still open at the end
// raises exc::runtime_exc_t "Failed to separate string [%1]. Invalid quote order" (%1 the
// whole text) after what was collected has been appended.
void str_split_quoted(const std::string& text, std::vector<std::string>& parts);

}  // namespace util
