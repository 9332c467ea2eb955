// lin::lin_etcconfig_t: the parsed, read-only content of one key = value configuration file
// (the service's configuration next to its executable, "/etc/KavorAgentConfig"):
//
//   # comment                 skipped, as are blank lines; "#" elsewhere is ordinary text
//   MaxLogCount = 10          key "maxlogcount", value "10"
//   Name = a # b = 'c'        value "a # b = 'c'": everything after the first "=", trimmed
//
// Lines are read with a 2048-byte buffer (a line of more than 2046 bytes before its newline is
// read as several lines), decoded from UTF-8 and trimmed of blanks, tabs, CR and LF. Keys are
// lower-cased unit by unit (towlower; the programs keep the C locale, so only A-Z change) and
// looked up the same way; values are kept as read. There are no escapes, quotes or continuation
// lines; a byte-order mark becomes part of the first key.
//
// Read-only once loaded, so one object may serve several threads.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/range_cast.h"
#include "CommonLib/text/number_text.h"

namespace lin {

class lin_etcconfig_t {
public:
    // Parses the file at `path` (UTF-8). A file that does not exist gives an empty pointer. An
    // open failure other than ENOENT raises posix::errno_exc_t "Unable to read configuration file
    // %1". While reading: a read error raises "Error reading file", a line without "=" "Incorrect
    // string at line %1: '%2'", a key seen before "Option is duplicated at line %1: '%2'" (the
    // line number counting every line read, the trimmed line; for a key whose value is a secret,
    // CAgentOptions::IsSecretOption, the key and " = ***"), and a line that is not UTF-8 "Line %1
    // is not valid UTF-8 (key '%2')", or "Line %1 is not valid UTF-8" when its key cannot be read
    // (no value is ever quoted); each of those gets the trace line "Failed to parse configuration
    // file". Writes "%1 was found." (verbose, general section) once the file is open.
    static boost::shared_ptr<lin_etcconfig_t> load(const std::string& path);
    // The same reading of a file's whole content (without the trace line and the verbose line).
    static boost::shared_ptr<lin_etcconfig_t> parse(const std::string& content);

    // The pieces the reader takes from `content` in order, as fgets with a 2048-byte buffer
    // does: each up to 2047 bytes, ending after its "\n" where one comes first. Their
    // concatenation is `content`.
    static std::vector<std::string> split_lines(const std::string& content);
    // The key of one piece as the reader stores it (the text up to the first zero byte,
    // decoded, trimmed, before the first "=", trimmed and lower-cased); false for a blank or
    // comment line, a line without "=" or one that is not UTF-8. Never throws.
    static bool entry_key(const std::string& piece, std::wstring& key);
    // A key as the reader looks it up: lower-cased unit by unit.
    static std::wstring normalize_key(const std::wstring& key);

    // On a hit copies the value to `out` and returns true; false leaves `out` untouched.
    bool find_value(const std::wstring& key, std::wstring& out) const;
    // find_value, then the conversion; true when the key exists. `out` is written only on
    // success; a conversion that fails throws.
    // - bool: lower-cased "yes", "true", "on" / "no", "false", "off"; any other text through the
    //   unsigned 32-bit stream reading, true when not 0;
    // - integer<T>: the stream reading into a signed 64-bit value (leading
    //   blanks, optional sign, digits up to the first other character; no digits give 0), then
    //   range-tested into T: a value outside T raises the cast error "Unable to cast value from
    //   [l] to [..]. Value: [..]" instead of keeping its low bits, so a mistyped setting falls
    //   back to its default rather than to a wrapped number;
    // - uint64: strtoull base 10 (out of range gives the maximum); a text without digits raises
    //   "Cannot convert string value to unsigned integer. Given string: [%1].".
    bool get_bool(const std::wstring& key, bool& out) const;
    template <typename T>
    bool get_integer(const std::wstring& key, T& out) const;
    bool get_uint64(const std::wstring& key, uint64_t& out) const;

    const std::map<std::wstring, std::wstring>& values() const { return values_; }

private:
    lin_etcconfig_t() = default;

    std::map<std::wstring, std::wstring> values_;  // lower-cased key -> value
};

template <typename T>
bool lin_etcconfig_t::get_integer(const std::wstring& key, T& out) const {
    std::wstring value;
    if (!find_value(key, value)) {
        return false;
    }
    out = range_cast<T>(util::from_wstring<long>(value));
    return true;
}

}  // namespace lin
