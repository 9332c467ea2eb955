// The machine-specific input of the machine-bound key derivation: the names of the disk
// identifiers under "/dev/disk/by-uuid/" as the system's ls lists them, one per line, optionally
// without the optical drives (whose discs come and go):
//
//   const std::string data = util::get_machine_specific_data(true);   // "0f6b...\n5a1e...\n"
//
// ls runs from an argument vector with LC_ALL=C, so the order does not follow the caller's
// locale (the key must not change with it), and writes into a temporary file that this call
// creates exclusively (O_EXCL, O_NOFOLLOW, 0600) and deletes again. The locations come from a
// util::SDevicePaths (rootfs_uuid.h). Safe in any thread; it starts one child process.
#pragma once

#include <string>

#include "CommonLib/threads/rootfs_uuid.h"

namespace util {

// The listing. Failures: "Failed to find command [ls] full path."; exc::runtime_exc_t "Unable
// to get specific data: source is missing" (the temporary file cannot be made or is gone),
// "Unable to get specific data: source is empty" (nothing listed, e.g. no such directory),
// "Unable to get specific data: failed to read spec file".
std::string get_machine_specific_data(bool skipOpticalDrives, const SDevicePaths& paths = SDevicePaths());

// The machine identifier in `paths.machine_id` without its surrounding white space. Failures:
// exc::runtime_exc_t "Unable to get specific data: machine id is missing" (no such file, or not
// readable), "Unable to get specific data: machine id is empty" (white space only, or longer than
// any identifier: 4 KiB).
std::string get_machine_id(const SDevicePaths& paths = SDevicePaths());

// Removes from `text` the names of the links under `paths.disk_by_uuid` that lead to a device
// whose name begins with "sr"; nothing when that is no directory. Links that lead nowhere are
// passed over; other file-system errors raise boost::filesystem::filesystem_error.
void remove_optical_drive_uuids(std::string& text, const SDevicePaths& paths = SDevicePaths());

// Erases the first occurrence of `word` with the white space before it; when only white space
// (or nothing) precedes it, with the white space after it instead. A text left with white space
// only becomes empty. Nothing when the word does not occur.
void erase_word(std::string& text, const std::string& word);

}  // namespace util
