// Readers of the Linux process file system: the own memory mappings ("/proc/self/maps"), what
// a process runs (posix::proc::SProcessInfo), which processes run an executable, and which
// processes hold locks on a file ("/proc/locks").
//
//   for (const auto& holder : posix::proc::get_file_lockers("/var/run/kavortpx.pid")) {
//       ... holder->process_id, holder->cmd_line ...
//   }
//
// A reader that cannot open its file returns an empty result instead of failing. The readers
// keep no state and open their own streams on each call; any thread may use them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

namespace posix {
namespace proc {

// One process, held by boost::shared_ptr and created with boost::make_shared.
struct SProcessInfo {
    int process_id = 0;
    // The target of the process's "exe" link; empty when it was not read.
    std::string exe_path;
    // The NUL-separated arguments of the process's "cmdline" file, in order.
    std::vector<std::string> cmd_line;
};

// One line of "/proc/self/maps".
struct SMemoryMapping {
    // Bits of `permissions`, by the position of the letter in the file's four.
    static constexpr uint32_t kReadable = 1u << 0;    // "r" first
    static constexpr uint32_t kWritable = 1u << 1;    // "w" second
    static constexpr uint32_t kExecutable = 1u << 2;  // "x" third
    static constexpr uint32_t kShared = 1u << 3;      // "s" fourth

    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t offset = 0;
    // Major and minor combined as the C library's makedev does.
    uint64_t device = 0;
    uint64_t inode = 0;
    uint32_t permissions = 0;
    // The rest of the line after the inode and its blanks ("[heap]" and the like unchanged);
    // empty for an anonymous mapping.
    std::string path;
};

// The mappings of the calling process in file order; empty when the file cannot be opened. A
// line that does not parse is skipped.
std::vector<SMemoryMapping> read_self_maps();

// True and the link target in `exe_path` when "<process_dir>/exe" exists (followed) and is a
// symbolic link; false when it does not exist or is no link. Other file-system errors throw
// (boost::filesystem::filesystem_error), e.g. for a process of another user.
bool get_process_exe(const std::string& process_dir, std::string& exe_path);

// The arguments of "<process_dir>/cmdline"; empty when the file cannot be opened or is empty
// (kernel threads, zombies).
std::vector<std::string> get_process_cmdline(const std::string& process_dir);

// The process with its executable and command line; empty when the process does not exist,
// has an empty command line, has no readable "exe" link, or anything fails. Never throws for
// those reasons.
boost::shared_ptr<SProcessInfo> get_process_info(int process_id);

// The processes that run `executable` (a path or a bare file name), in the order of "/proc".
// A process matches by its first argument (equal to `executable`, to its file name, or with
// that file name as its last component), else by its "exe" link (equal to `executable`, or with
// its file name as the last component). A process matched by its argument but without a
// readable "exe" link is an empty pointer. An entry that fails is logged ("Failed to read
// process information at %1") and skipped; a failing iteration of "/proc" throws with the trace
// line "Failed to iterate /proc. File system error: %1".
std::vector<boost::shared_ptr<SProcessInfo>> enum_processes(const std::string& executable);

// One record per lock that a process holds on the file (FLOCK or POSIX entries of
// "/proc/locks" whose device and inode are the file's; waiting locks are skipped), in the
// order of "/proc/locks". A holder whose process cannot be read has only its id. A path that
// cannot be stat'ed, or an unreadable "/proc/locks", gives an empty vector; a line that does
// not parse is skipped.
std::vector<boost::shared_ptr<SProcessInfo>> get_file_lockers(const std::string& path);

}  // namespace proc
}  // namespace posix
