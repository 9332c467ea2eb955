// Process 1 of a sandbox (scripts/sandbox): runs one command, reaps every process that ends below
// it, passes on the signals a service manager gets asked to pass on, and ends with the command's
// exit code (128 + the signal's number when a signal ended it). The sandbox runs a copy of it named
// "systemd" or "init", since programs tell the init system by the name of process 1's executable.
//
//     systemd -- COMMAND [ARGS...]
//         as process 1 of a PID namespace; when it ends, the kernel ends every process left there
//     kavor-sandbox-init --subreaper -- COMMAND [ARGS...]
//         without a PID namespace: adopts the orphans of the command and, when the command has
//         ended, kills them and their children too
//     kavor-sandbox-init --slave-all-but FOLDER
//         in a new mount namespace whose mounts kept their propagation: makes every mount a slave
//         (nothing mounted inside reaches the machine) but FOLDER and what is below it, which stay
//         peers of the machine's (mounts and unmounts there go both ways), and detaches the
//         copies of zfs-fuse's mounts outside FOLDER (but those over a mount that is still a peer
//         of the machine's); fails unless every mount that can still be reached is so
//
// It dies with its parent (SIGKILL on the parent's death), and so does the command it runs.
#include <dirent.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kUsage = 125;
constexpr int kCannotRun = 127;
constexpr int kNotExecutable = 126;

// The type zfs-fuse's mounts show in the mount table.
const char* const kZfsFuseType = "fuse.zfs";

// The signals that a service manager hands on to its main process rather than act on.
const int kForwarded[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};

void fail(const char* what) {
    std::fprintf(stderr, "kavor-sandbox-init: %s: %s\n", what, std::strerror(errno));
}

int exit_code_of(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

// The processes whose parent is this one, from /proc (orphans of the command re-parented here).
std::vector<pid_t> children() {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return found;
    }
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') {
            continue;
        }
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;
        }
        // "pid (comm) state ppid ...": the name may hold blanks and parentheses, so read after the
        // last ")".
        const auto close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        char state = 0;
        long parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && parent == self) {
            found.push_back(static_cast<pid_t>(pid));
        }
    }
    ::closedir(proc);
    return found;
}

// Kills every child and reaps until none is left; children of killed children come here in turn.
void end_all_children() {
    for (;;) {
        for (const pid_t child : children()) {
            ::kill(child, SIGKILL);
        }
        const pid_t reaped = ::waitpid(-1, nullptr, 0);
        if (reaped < 0 && errno == ECHILD) {
            return;
        }
    }
}

// A mount point as /proc/self/mountinfo writes it: blank, tab, line feed and backslash as "\ooo".
std::string unescaped(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string digits = text.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                plain += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        plain += text[i];
    }
    return plain;
}

struct mount_entry_t {
    std::string id;
    std::string parent;  // the id of the mount it is mounted on
    std::string point;
    std::string type;
    bool shared = false;
};

// The mounts of this namespace in table order, each with whether it is shared.
std::vector<mount_entry_t> read_mounts() {
    std::vector<mount_entry_t> mounts;
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point, options, tag;
        fields >> id >> parent >> device >> root >> point >> options;
        mount_entry_t entry;
        entry.id = id;
        entry.parent = parent;
        entry.point = unescaped(point);
        // Optional fields ("shared:N", "master:N", ...) run up to the lone "-".
        while (fields >> tag && tag != "-") {
            if (tag.compare(0, 7, "shared:") == 0) {
                entry.shared = true;
            }
        }
        fields >> entry.type;
        mounts.push_back(entry);
    }
    return mounts;
}

bool at_or_below(const std::string& point, const std::string& folder) {
    return point == folder || (point.size() > folder.size() && point.compare(0, folder.size(), folder) == 0 &&
                               point[folder.size()] == '/');
}

bool is_mount_point(const std::string& point) {
    for (const mount_entry_t& entry : read_mounts()) {
        if (entry.point == point) {
            return true;
        }
    }
    return false;
}

// zfs-fuse's mounts of other runs' pools that this namespace got a copy of. Most of the machine's
// mounts are private, so zfs-fuse's unmount outside does not reach the copy, and the copy keeps
// the file system busy: the pool could not be destroyed ("pool is busy") until this sandbox ends,
// which for a service run in a sandbox is much later. Nothing inside uses another run's
// datasets, so the copies are detached; unmounting them here does not reach the machine's, as
// every mount outside `folder` that a path reaches is a slave or private by now. A copy below
// `folder` is this run's own. What comes later comes as a slave, and an unmount outside reaches it.
//
// One kind stays: a mount over another at the same folder (another run's restore mounts a clone
// where its share's dataset is mounted). The one beneath could not be made a slave by its path,
// so it is still a peer of the machine's, and an unmount of what rests on it reaches every peer:
// detaching the copy of the clone here would unmount the clone in the other run and outside,
// leaving its clients the folder beneath. That copy needs no detaching either: an unmount
// outside reaches it through that same peer.
int detach_zfs_all_but(const std::string& folder) {
    constexpr int kRounds = 16;
    std::string left;
    for (int round = 0; round < kRounds; ++round) {
        // Only the last mount at a point can be reached by its path; one hidden under another
        // file system stays (detaching by path would take the one on top).
        const std::vector<mount_entry_t> mounts = read_mounts();
        std::map<std::string, bool> shared_ids;
        std::map<std::string, const mount_entry_t*> topmost;
        for (const mount_entry_t& entry : mounts) {
            shared_ids[entry.id] = entry.shared;
            topmost[entry.point] = &entry;
        }
        left.clear();
        for (const auto& [point, entry] : topmost) {
            if (entry->type != kZfsFuseType || at_or_below(point, folder)) {
                continue;
            }
            const auto parent = shared_ids.find(entry->parent);
            if (parent != shared_ids.end() && parent->second) {
                continue;
            }
            left = point;
            // Detaching a mount takes those below it along, and a mount may have gone meanwhile.
            if (::umount2(point.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW) != 0 && errno != EINVAL &&
                errno != ENOENT) {
                std::fprintf(stderr, "kavor-sandbox-init: cannot detach %s: %s\n", point.c_str(),
                             std::strerror(errno));
                return 1;
            }
        }
        if (left.empty()) {
            return 0;
        }
    }
    // The sandbox is still of use; the pool of that mount stays busy while it runs.
    std::fprintf(stderr, "kavor-sandbox-init: %s (zfs-fuse's) stays mounted in the sandbox\n", left.c_str());
    return 0;
}

int make_slave_all_but(const std::string& folder) {
    // Other runs' mounts come and go meanwhile (zfs-fuse mounts and unmounts the pools of tests
    // that run beside this one, below their own shared folders): one that came before its parent
    // became a slave arrives shared, and one may be gone before it is made a slave. So the table
    // is read again until nothing outside `folder` is shared; once every parent is a slave, what
    // comes later arrives as a slave, so a second round normally ends it.
    constexpr int kRounds = 16;
    std::string still_shared;
    for (int round = 0; round < kRounds; ++round) {
        for (const mount_entry_t& entry : read_mounts()) {
            if (at_or_below(entry.point, folder) || !entry.shared ||
                ::mount(nullptr, entry.point.c_str(), nullptr, MS_SLAVE, nullptr) == 0) {
                continue;
            }
            const int error = errno;
            if (is_mount_point(entry.point)) {
                std::fprintf(stderr, "kavor-sandbox-init: cannot make %s a slave mount: %s\n",
                             entry.point.c_str(), std::strerror(error));
                return 1;
            }
        }
        // A mount hidden under another one at the same point cannot be reached, so only the last
        // one at each point counts.
        std::map<std::string, bool> topmost;
        for (const mount_entry_t& entry : read_mounts()) {
            topmost[entry.point] = entry.shared;
        }
        still_shared.clear();
        for (const auto& [point, shared] : topmost) {
            if (shared && !at_or_below(point, folder)) {
                still_shared = point;
                break;
            }
        }
        if (still_shared.empty()) {
            return detach_zfs_all_but(folder);
        }
    }
    std::fprintf(stderr, "kavor-sandbox-init: %s is still shared with the machine\n", still_shared.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--slave-all-but") == 0) {
        return make_slave_all_but(argv[2]);
    }
    bool subreaper = false;
    int first = 1;
    if (first < argc && std::strcmp(argv[first], "--subreaper") == 0) {
        subreaper = true;
        ++first;
    }
    if (first < argc && std::strcmp(argv[first], "--") == 0) {
        ++first;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: %s [--subreaper] -- COMMAND [ARGS...]\n", argv[0]);
        return kUsage;
    }

    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (subreaper && ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        fail("cannot become a subreaper");
        return kUsage;
    }

    // Every signal this process acts on is taken synchronously below; the command starts with the
    // mask and dispositions of a freshly started program.
    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, SIGCHLD);
    for (const int sig : kForwarded) {
        sigaddset(&handled, sig);
    }
    sigset_t original;
    if (::sigprocmask(SIG_BLOCK, &handled, &original) != 0) {
        fail("cannot block signals");
        return kUsage;
    }

    const pid_t command = ::fork();
    if (command < 0) {
        fail("cannot fork");
        return kUsage;
    }
    if (command == 0) {
        for (const int sig : kForwarded) {
            ::signal(sig, SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::execvp(argv[first], argv + first);
        const int error = errno;
        std::fprintf(stderr, "kavor-sandbox-init: cannot run %s: %s\n", argv[first], std::strerror(error));
        ::_exit(error == ENOENT ? kCannotRun : kNotExecutable);
    }

    int command_status = 0;
    bool command_ended = false;
    while (!command_ended) {
        siginfo_t info;
        const int sig = ::sigwaitinfo(&handled, &info);
        if (sig < 0) {
            continue;
        }
        if (sig != SIGCHLD) {
            ::kill(command, sig);
            continue;
        }
        // One SIGCHLD may stand for several ended children.
        for (;;) {
            int status = 0;
            const pid_t reaped = ::waitpid(-1, &status, WNOHANG);
            if (reaped <= 0) {
                break;
            }
            if (reaped == command) {
                command_status = status;
                command_ended = true;
            }
        }
    }

    if (subreaper) {
        end_all_children();
    }
    return exit_code_of(command_status);
}
