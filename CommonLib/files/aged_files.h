// Numbered copies of a file ("ageing"): the file becomes copy 1, copy 1 becomes copy 2, and so
// on up to a limit, where the oldest copy is dropped. The log files age their compressed copies
// this way:
//
//   util::fs_make_aged_file_name("svc.log.gz", ".log.gz", 2);   // "svc.2.log.gz"
//   util::fs_age_file("/var/log/app/svc.log.gz", ".log.gz", 10); // svc.log.gz is now svc.1.log.gz
//
// No state; concurrent ageing of the same series is not guarded.
#pragma once

#include <cstdint>
#include <string>

namespace util {

// The name of copy `n`: the path itself for 0. When the path ends with `suffix` (ignoring case;
// an empty suffix always matches) the suffix is cut off and "." + n + the suffix as given
// appended ("SVC.LOG.GZ" gives "SVC.2.log.gz"); otherwise "." + n is appended, or n alone when
// the path ends with '.' ("svc.txt" with ".log.gz" gives "svc.txt.2").
std::string fs_make_aged_file_name(const std::string& path, const std::string& suffix, int32_t n);

// For i from `limit` down to 0: copy `limit` is deleted when it exists (util::fs_exists, links
// followed), every lower copy that exists is renamed to copy i + 1 (replacing one there). The
// file at `path` (copy 0) is gone afterwards; a negative limit does nothing. The first failure
// ends the ageing, keeping the steps done, with the trace line "Cannot age file. File path:
// [%1]. Extension: [%2]. Ages limit: [%3].".
void fs_age_file(const std::string& path, const std::string& suffix, int32_t limit);

}  // namespace util
