// From a log path to an open, locked log file receiver: the directory and the file are made
// with fixed modes, a path that cannot be used falls back to the alternative folder
// "/tmp/KavorBackup/", and a name that another holder has locked gives way to <base>_<i><ext>:
//
//   std::list<std::string> messages;
//   auto receiver = logging::create_log_file("/var/log/KavorBackup/KavorTpxSvc.log", false, messages);
//   if (!receiver) { ... messages holds the two "Error: " lines ... }
//
// The alternative folder lies in world-writable /tmp: it is used only when, after its
// creation, lstat shows a real directory owned by the effective user that others cannot write
// to; files there are opened with O_NOFOLLOW and made with mode 0664.
//
// The folder is a parameter (default the fixed one) so that tests use their own. No state;
// the set-up thread calls these before the receiver is shared.
#pragma once

#include <sys/types.h>

#include <exception>
#include <list>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/log_file.h"
#include "CommonLib/logging/posix_log_file.h"

namespace posix {

constexpr const char* kAlternativeLogFolder = "/tmp/KavorBackup/";

// With a directory part in `path` (its parent in the path-library sense: "" for "a.log", "/"
// for "/a.log"): `out` = the folder + the path's file name, true. Otherwise false, `out` alone.
bool get_alternative_log_path(const std::string& path, std::string& out,
                              const std::string& folder = kAlternativeLogFolder);
// The folder + `name`.
std::string make_alternative_log_path(const std::string& name,
                                      const std::string& folder = kAlternativeLogFolder);

}  // namespace posix

namespace logging {

constexpr mode_t kLogFileMode = 0664;
constexpr mode_t kLogDirectoryMode = 02775;
constexpr mode_t kAlternativeDirectoryMode = 02770;
constexpr int kMaxLogNameIndex = 999;

// Creates the path's directory with its parents (02775) and the file (O_RDWR | O_CREAT, 0664),
// and sets the file's permission bits to 0664 when they differ. With `nofollow` the file is
// opened with O_NOFOLLOW, so that a symbolic link at the path is refused before any mode is
// set (the mode of its target stays): posix::errno_exc_t ELOOP "POSIX: Failed to create or open
// file [%1]." with the path, which the log set-up does not fall back from. Other failures: the
// directory's exception, posix::errno_exc_t "Cannot create a log file.", "Failed to get file
// permissions.", "Failed to set permissions.".
void prepare_log_file(const std::string& path, bool nofollow = false);

// Refuses a folder that is not a real directory (lstat: a link is refused) owned by the
// effective user without the other-write bit: exc::runtime_exc_t "Alternative log folder [%1]
// is not a directory of this user closed to others.".
void check_alternative_folder(const std::string& dir);

// The alternative path for `path` with the folder created (02770) and checked (see the file
// comment; refused: exc::runtime_exc_t "Alternative log folder [%1] is not a directory of this
// user closed to others."). Without an alternative: `error` rethrown when it holds one, else
// exc::runtime_exc_t "Failed to get alternative log path for path '%1'".
std::string use_alternative_log_path(const std::string& path, const std::exception_ptr& error,
                                     const std::string& folder = posix::kAlternativeLogFolder);

// The path the log file will use: the first path that prepare_log_file accepts, else the
// alternative of the first path (the error rethrown, when there is none, is the last one). An
// empty list: exc::runtime_exc_t "Log paths list is empty.".
std::string resolve_log_path(const std::string& path,
                             const std::string& folder = posix::kAlternativeLogFolder);
std::string resolve_log_path(const std::list<std::string>& paths,
                             const std::string& folder = posix::kAlternativeLogFolder);

// <base>_<suffix><ext>: with a last "." (anywhere in the path) starting ".log" in any case, base
// is the text before it and ext that ending as written; with the "." last, ext is empty;
// otherwise base is the whole path and ext ".log". "a.LOG" gives "a_1.LOG", "a.txt" gives
// "a.txt_1.log".
std::string make_indexed_log_name(const std::string& path, const std::string& suffix);
// The path itself for 0, else make_indexed_log_name with the decimal index.
std::string make_log_file_name(const std::string& path, int index);

// The receiver on `path`, or on the first of its names with _1 to _999 that no other holder
// has locked. Other failures (an open refused, e.g. a link with `nofollow`) end the search.
// Every name locked: exc::runtime_exc_t "All log files are locked.".
boost::shared_ptr<posix::posix_log_file_t> open_log_file_unlocked(const std::string& path, bool nofollow);

// Resolve (the preparation with `nofollow`: a refused link ends it, no alternative is tried),
// open without lock conflict, rotate once when already too large (failures ignored).
// Any failure of the first two: appends "Error: Failed to initialize log [%1]." (the path; the
// first of the list, "n/a" for an empty list) and "Error: " + the exception's text to
// `messages`, and returns an empty pointer.
boost::shared_ptr<receiver::log_file_t> create_log_file(
    const std::string& path, bool nofollow, std::list<std::string>& messages,
    const std::string& folder = posix::kAlternativeLogFolder);
boost::shared_ptr<receiver::log_file_t> create_log_file(
    const std::list<std::string>& paths, bool nofollow, std::list<std::string>& messages,
    const std::string& folder = posix::kAlternativeLogFolder);

}  // namespace logging
