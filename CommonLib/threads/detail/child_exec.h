// The part of starting a child process that runs between fork and exec. A multithreaded
// parent may fork while another thread holds a lock of the allocator or the C library, so the
// child may make only async-signal-safe calls: no allocation, no lock, no exception, no stdio.
// Everything that needs more (the argument and environment arrays, the program's candidate
// paths, the user's ids, groups and HOME, the descriptor limit, the texts of failures known in
// advance) is prepared in the parent into a child_exec_plan_t; the child only reads it.
//
// Not for callers outside the child-process layer.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/types.h>

#include "CommonLib/threads/switch_user.h"

namespace posix {
namespace detail {

struct child_exec_plan_t {
    // The executable as the caller named it; the failure text shows it.
    std::string path;
    // Paths to execve in order, as execvp would try them (PATH of the child's environment).
    std::vector<std::string> candidates;
    // argv: path, then the arguments, then null; sh_argv: "/bin/sh", <candidate>, the
    // arguments, null (a file that is no executable format runs as a shell script, as with
    // execvp); its slot 1 is filled in the child.
    std::vector<std::string> argument_texts;
    std::vector<char*> argv;
    std::vector<char*> sh_argv;
    // The child's environment; when use_parent_environment is set, the inherited environ.
    bool use_parent_environment = true;
    std::vector<std::string> environment_texts;
    std::vector<char*> envp;

    // The pipe ends, -1 when absent. The child keeps stdin_read, stdout_write and
    // stderr_write; the others belong to the parent.
    int stdin_read = -1;
    int stdin_write = -1;
    int stdout_read = -1;
    int stdout_write = -1;
    int stderr_read = -1;
    int stderr_write = -1;

    bool attach_stdio = false;
    // Close every descriptor above 2 but the three the child keeps, up to descriptor_limit
    // where close_range is not available.
    bool close_other_descriptors = false;
    long descriptor_limit = 1024;

    bool switch_user = false;
    SUserSwitch user;
    // The complete text of a user look-up that failed in the parent; the child writes it and
    // exits with 1, as if the switch had failed there.
    std::string user_failure;

    bool set_umask = false;
    mode_t umask = 0;
    bool reset_signal_handlers = true;
    bool new_process_group = false;
    // The forking thread's signal mask. The parent blocks every signal across fork, so that
    // none reaches a handler of the parent in the child; the child restores this mask, or
    // clears it after resetting the handlers.
    sigset_t parent_mask{};
};

// Called in the child between resetting the handlers and clearing the mask, when set; null
// by default. Tests raise a signal there. Must be async-signal-safe.
extern void (*child_between_signal_steps_hook)() noexcept;

// Prepares path, candidates and argv for `path` and `arguments` (the pipe-option elements
// included) and the environment: the parent's, with `environment` set over it in name order
// and, when a user is given, HOME set to the user's home (removed when it has none).
void prepare_exec(child_exec_plan_t& plan, const std::string& path, const std::vector<std::string>& arguments,
                  const std::map<std::string, std::string>& environment);

// The child's steps; never returns. Exit code 1 with a text on standard error when a step
// before exec fails; errno as the exit code with "Failed to execute [%1] in child process
// (errno: %2): %3." when exec fails.
[[noreturn]] void run_child(child_exec_plan_t& plan) noexcept;

// Writes the whole text to `fd` with write(2), retrying partial and interrupted writes.
// Async-signal-safe.
void write_all(int fd, const char* text, size_t length) noexcept;

// The C library's untranslated text for `code` ("Unknown error N" when it has none) into
// `buffer`; returns it. Async-signal-safe (no locale, no allocation).
const char* errno_text_safe(int code, char* buffer, size_t size) noexcept;

}  // namespace detail
}  // namespace posix
