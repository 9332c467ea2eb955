#include "CommonLib/threads/detail/child_exec.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CommonLib/logging/signal_log_writer.h"

extern char** environ;

namespace posix {
namespace detail {
namespace {

// The search path execvp uses when PATH is not set (confstr _CS_PATH of the C library).
const char* const kDefaultSearchPath = "/bin:/usr/bin";

std::string environment_name(const std::string& entry) {
    const size_t equal = entry.find('=');
    return equal == std::string::npos ? entry : entry.substr(0, equal);
}

// Sets name=value over `entries` as setenv(name, value, 1) would; a name that setenv refuses
// (empty or holding '=') is left out.
void set_entry(std::vector<std::string>& entries, const std::string& name, const std::string& value) {
    if (name.empty() || name.find('=') != std::string::npos) {
        return;
    }
    const std::string entry = name + "=" + value;
    for (std::string& existing : entries) {
        if (environment_name(existing) == name) {
            existing = entry;
            return;
        }
    }
    entries.push_back(entry);
}

void remove_entry(std::vector<std::string>& entries, const std::string& name) {
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&name](const std::string& e) { return environment_name(e) == name; }),
                  entries.end());
}

// The candidates execvp tries for `file`: itself when it holds a '/', otherwise each PATH
// element joined with it (an empty element is the working directory).
std::vector<std::string> search_candidates(const std::string& file, const std::string& search_path) {
    if (file.empty()) {
        return {};
    }
    if (file.find('/') != std::string::npos) {
        return {file};
    }
    std::vector<std::string> candidates;
    size_t start = 0;
    for (;;) {
        const size_t colon = search_path.find(':', start);
        const std::string dir =
            search_path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        candidates.push_back(dir.empty() ? file : dir + "/" + file);
        if (colon == std::string::npos) {
            break;
        }
        start = colon + 1;
    }
    return candidates;
}

void write_text(const char* text) noexcept {
    write_all(STDERR_FILENO, text, std::strlen(text));
}

// Writes what posix::errno_exc_t(message, code) would show as its what() text, a "--tr:"
// trace line when given, and a line end, then ends the child with 1.
[[noreturn]] void fail_step(const char* message, int code, const char* number, const char* trace) noexcept {
    char errno_buffer[64];
    write_text(errno_text_safe(code, errno_buffer, sizeof errno_buffer));
    write_text("\n");
    write_text(message);
    if (number != nullptr) {
        write_text(number);
        write_text(".");
    }
    if (trace != nullptr) {
        write_text("\n--tr:");
        write_text(trace);
    }
    write_text("\n");
    ::_exit(1);
}

// Closes every descriptor from `first` up to and including `last`.
void close_span(unsigned int first, unsigned int last, long limit) noexcept {
    if (first > last) {
        return;
    }
    if (::close_range(first, last, 0) == 0) {
        return;
    }
    // Kernels before 5.9: one close per descriptor up to the soft limit on open files.
    const long end = std::min<long>(static_cast<long>(last), limit - 1);
    for (long fd = first; fd <= end; ++fd) {
        ::close(static_cast<int>(fd));
    }
}

void close_other_descriptors(const child_exec_plan_t& plan) noexcept {
    int keep[3] = {plan.stdin_read, plan.stdout_write, plan.stderr_write};
    std::sort(keep, keep + 3);
    unsigned int next = 3;
    for (const int fd : keep) {
        if (fd < static_cast<int>(next)) {
            continue;  // absent, a standard descriptor, or the same end twice
        }
        close_span(next, static_cast<unsigned int>(fd) - 1, plan.descriptor_limit);
        next = static_cast<unsigned int>(fd) + 1;
    }
    close_span(next, ~0U, plan.descriptor_limit);
}

// Keeps `fd` above the standard descriptors so that dup2 onto 0, 1 or 2 cannot overwrite it
// (a parent that runs with a closed standard stream gets pipe ends numbered 0 to 2).
int above_standard(int fd, const char* message) noexcept {
    if (fd > STDERR_FILENO || fd < 0) {
        return fd;
    }
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) {
        fail_step(message, errno, nullptr, nullptr);
    }
    return moved;
}

void attach(int fd, int target, const char* message) noexcept {
    if (::dup2(fd, target) < 0) {
        fail_step(message, errno, nullptr, nullptr);
    }
}

void close_if_open(int fd) noexcept {
    if (fd > STDERR_FILENO) {
        ::close(fd);
    }
}

void attach_stdio(const child_exec_plan_t& plan) noexcept {
    const char* const out_text = "Failed to attach pipe to std out.";
    const char* const err_text = "Failed to attach pipe to std err.";
    const char* const in_text = "Failed to attach pipe to std in.";
    const int out = above_standard(plan.stdout_write, out_text);
    const int err = above_standard(plan.stderr_write, err_text);
    const int in = above_standard(plan.stdin_read, in_text);
    attach(out, STDOUT_FILENO, out_text);
    attach(err, STDERR_FILENO, err_text);
    attach(in, STDIN_FILENO, in_text);
    for (const int fd : {out, err, in, plan.stdout_read, plan.stdout_write, plan.stderr_read,
                         plan.stderr_write, plan.stdin_read, plan.stdin_write}) {
        close_if_open(fd);
    }
}

// The two ends the child keeps under their own numbers must outlive exec.
void keep_across_exec(int fd) noexcept {
    if (fd < 0) {
        return;
    }
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
    }
}

void reset_signal_handlers() noexcept {
    const char* const trace = "Failed to clear signal handlers.";
    // Handlers first, mask second: a signal let through by the cleared mask must meet the
    // default action, never a handler of the parent (the Ctrl-C handler would write to the
    // parent's pipes from here and swallow the signal).
    for (int sig = 1; sig <= 31; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) {
            continue;
        }
        if (::signal(sig, SIG_DFL) == SIG_ERR) {
            char number[posixsignalsafelib::kDecimalBufferSize];
            fail_step("Failed to set default handler for signal: ", errno,
                      posixsignalsafelib::FormatDecimal(sig, number, 0), trace);
        }
    }
    if (child_between_signal_steps_hook != nullptr) {
        child_between_signal_steps_hook();
    }
    sigset_t empty;
    if (::sigemptyset(&empty) != 0) {
        fail_step("Failed to creat empty sigset.", errno, nullptr, trace);
    }
    if (::sigprocmask(SIG_SETMASK, &empty, nullptr) != 0) {
        fail_step("Failed to clear sigprocmask.", errno, nullptr, trace);
    }
}

void exec_candidates(child_exec_plan_t& plan) noexcept {
    char** const envp = plan.use_parent_environment ? environ : plan.envp.data();
    if (plan.candidates.empty()) {
        errno = ENOENT;
        return;
    }
    bool got_eacces = false;
    for (std::string& candidate : plan.candidates) {
        ::execve(candidate.c_str(), plan.argv.data(), envp);
        if (errno == ENOEXEC) {
            plan.sh_argv[1] = &candidate[0];
            ::execve(plan.sh_argv[0], plan.sh_argv.data(), envp);
        }
        switch (errno) {
            case EACCES:
                got_eacces = true;
                break;
            case ENOENT:
            case ESTALE:
            case ENOTDIR:
            case ENODEV:
            case ETIMEDOUT:
                break;
            default:
                return;
        }
    }
    if (got_eacces) {
        errno = EACCES;
    }
}

}  // namespace

void write_all(int fd, const char* text, size_t length) noexcept {
    const int saved = errno;
    while (length > 0) {
        const ssize_t put = ::write(fd, text, length);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        text += put;
        length -= static_cast<size_t>(put);
    }
    errno = saved;
}

const char* errno_text_safe(int code, char* buffer, size_t size) noexcept {
    const char* text = ::strerrordesc_np(code);
    if (text != nullptr) {
        return text;
    }
    static const char kUnknown[] = "Unknown error ";
    char number[posixsignalsafelib::kDecimalBufferSize];
    const char* digits = posixsignalsafelib::FormatDecimal(code, number, 0);
    const size_t prefix = std::min(sizeof kUnknown - 1, size - 1);
    std::memcpy(buffer, kUnknown, prefix);
    const size_t rest = std::min(std::strlen(digits), size - 1 - prefix);
    std::memcpy(buffer + prefix, digits, rest);
    buffer[prefix + rest] = '\0';
    return buffer;
}

void prepare_exec(child_exec_plan_t& plan, const std::string& path, const std::vector<std::string>& arguments,
                  const std::map<std::string, std::string>& environment) {
    plan.path = path;

    plan.argument_texts.clear();
    plan.argument_texts.reserve(arguments.size() + 2);
    plan.argument_texts.push_back(path);
    plan.argument_texts.insert(plan.argument_texts.end(), arguments.begin(), arguments.end());
    plan.argument_texts.push_back("/bin/sh");
    plan.argv.clear();
    for (size_t i = 0; i + 1 < plan.argument_texts.size(); ++i) {
        plan.argv.push_back(&plan.argument_texts[i][0]);
    }
    plan.argv.push_back(nullptr);
    plan.sh_argv.clear();
    plan.sh_argv.push_back(&plan.argument_texts.back()[0]);
    plan.sh_argv.push_back(nullptr);  // the candidate, set in the child
    for (size_t i = 1; i + 1 < plan.argument_texts.size(); ++i) {
        plan.sh_argv.push_back(&plan.argument_texts[i][0]);
    }
    plan.sh_argv.push_back(nullptr);

    const bool changes_environment = !environment.empty() || plan.switch_user;
    plan.use_parent_environment = !changes_environment;
    std::string search_path;
    if (changes_environment) {
        plan.environment_texts.clear();
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            plan.environment_texts.emplace_back(*entry);
        }
        for (const auto& item : environment) {
            set_entry(plan.environment_texts, item.first, item.second);
        }
        if (plan.switch_user && plan.user_failure.empty()) {
            if (plan.user.has_home) {
                set_entry(plan.environment_texts, "HOME", plan.user.home);
            } else {
                remove_entry(plan.environment_texts, "HOME");
            }
        }
        plan.envp.clear();
        bool has_path = false;
        for (std::string& entry : plan.environment_texts) {
            plan.envp.push_back(&entry[0]);
            if (environment_name(entry) == "PATH") {
                has_path = true;
                search_path = entry.substr(5);
            }
        }
        plan.envp.push_back(nullptr);
        if (!has_path) {
            search_path = kDefaultSearchPath;
        }
    } else {
        const char* inherited = ::getenv("PATH");
        search_path = inherited != nullptr ? inherited : kDefaultSearchPath;
    }
    plan.candidates = search_candidates(path, search_path);
}

void (*child_between_signal_steps_hook)() noexcept = nullptr;

void run_child(child_exec_plan_t& plan) noexcept {
    if (plan.new_process_group && ::setpgid(0, 0) != 0) {
        fail_step("Failed to start a new process group.", errno, nullptr, nullptr);
    }
    if (plan.close_other_descriptors) {
        close_other_descriptors(plan);
    }
    if (plan.attach_stdio) {
        attach_stdio(plan);
    } else {
        close_if_open(plan.stdout_read);
        close_if_open(plan.stdin_write);
        keep_across_exec(plan.stdin_read);
        keep_across_exec(plan.stdout_write);
    }
    if (plan.switch_user) {
        if (!plan.user_failure.empty()) {
            write_all(STDERR_FILENO, plan.user_failure.data(), plan.user_failure.size());
            write_text("\n");
            ::_exit(1);
        }
        const SUserSwitchFailure failure = apply_user_switch(plan.user);
        if (failure.message != nullptr) {
            fail_step(failure.message, failure.code, nullptr, nullptr);
        }
    }
    if (plan.set_umask) {
        ::umask(plan.umask);
    }
    if (plan.reset_signal_handlers) {
        reset_signal_handlers();
    } else {
        ::sigprocmask(SIG_SETMASK, &plan.parent_mask, nullptr);
    }

    exec_candidates(plan);

    const int code = errno;
    char number[posixsignalsafelib::kDecimalBufferSize];
    char errno_buffer[64];
    write_text("Failed to execute [");
    write_all(STDERR_FILENO, plan.path.data(), plan.path.size());
    write_text("] in child process (errno: ");
    write_text(posixsignalsafelib::FormatDecimal(code, number, 0));
    write_text("): ");
    write_text(errno_text_safe(code, errno_buffer, sizeof errno_buffer));
    write_text(".");
    ::_exit(code);
}

}  // namespace detail
}  // namespace posix
