// The sandbox itself (scripts/sandbox): process 1 and the exit code, the private fixed paths and
// exportfs inside, and a machine left as it was, whether the sandbox ends, is killed, or is
// killed together with its watcher.
#include "tests/support/sandbox.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "platform/zfs/tool_runner.h"
#include "tests/support/file_text.h"
#include "tests/support/process_end.h"
#include "tests/support/temp_folder.h"

namespace {

using test_support::folder_entries;
using test_support::run_in_sandbox;
using test_support::sandbox_environment_t;
using test_support::sandbox_init_t;
using test_support::sandbox_options_t;
using test_support::sandbox_run_t;
using test_support::temp_folder_t;

// A macro because GTEST_SKIP() returns from the function it stands in: in a helper function it
// would leave only the helper, and the test would go on. The do/while makes it a single statement
// that takes a semicolon.
#define SKIP_WITHOUT_SANDBOX()                              \
    do {                                                    \
        const auto& sandbox = sandbox_environment_t::get(); \
        if (!sandbox.is_available())                        \
            GTEST_SKIP() << sandbox.unavailable_reason();   \
    } while (false)

// Gives nullopt for a file that cannot be opened and an empty string for an empty one, so that
// machine() can tell a deleted file from an emptied one.
std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Undoes the octal escapes of mountinfo, where a blank in a path is written \040. For "a\040b" the
// backslash is at index 1, "040" read in base 8 is 32, a blank, and skipping three more characters
// leads on to "b". The kernel escapes the backslash itself too, so each one in a mount point
// starts an escape; other text after a backslash would make std::stoi throw.
std::string unescaped(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            plain += static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

// Adding the slash keeps siblings apart: "/tmp/x" is below "/tmp", "/tmpfiles" is not. `folder` is
// expected without a slash at its end.
bool at_or_below(const std::string& path, const std::string& folder) {
    return path == folder || path.rfind(folder + "/", 0) == 0;
}

// Mount ids and options are left out, so a mount that was removed and made again in the same way
// compares as equal. The order is there for std::set.
struct mount_t {
    std::string point;
    std::string type;
    std::string source;
    bool operator<(const mount_t& other) const {
        return std::tie(point, type, source) < std::tie(other.point, other.type, other.source);
    }
    bool operator==(const mount_t& other) const {
        return std::tie(point, type, source) == std::tie(other.point, other.type, other.source);
    }
};

// The mounts of this (the machine's) namespace.
std::vector<mount_t> mount_table() {
    std::vector<mount_t> table;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point, options, field;
        mount_t mount;
        fields >> id >> parent >> device >> root >> point >> options;
        // A variable number of optional fields, possibly none, stands between the mount options
        // and a lone "-". The type and the source can only be found by reading up to that mark.
        while (fields >> field && field != "-") {
        }
        fields >> mount.type >> mount.source;
        mount.point = unescaped(point);
        table.push_back(mount);
    }
    return table;
}

// What of the machine a sandbox could change: the fixed files it writes inside, and the mount
// table without what other tests of this machine mount and unmount at any time: below /tmp and
// TMPDIR, and zfs-fuse's own mounts, which come and go with its daemon.
struct machine_state_t {
    // A missing file is kept as nullopt under its path, so one that is created or deleted shows as
    // a change, just like new content.
    std::map<std::string, std::optional<std::string>> files;
    std::set<mount_t> mounts;
    bool operator==(const machine_state_t& other) const {
        return files == other.files && mounts == other.mounts;
    }
};

// What differs, for the failure message.
std::string difference(const machine_state_t& before, const machine_state_t& after) {
    std::string text;
    for (const auto& [path, content] : before.files) {
        // at() finds each path because both states come from machine(), which enters the same
        // fixed list every time, missing files included.
        if (after.files.at(path) != content) {
            text += "changed: " + path + "\n";
        }
    }
    for (const mount_t& mount : before.mounts) {
        if (after.mounts.count(mount) == 0) {
            text += "unmounted: " + mount.point + " " + mount.type + "\n";
        }
    }
    for (const mount_t& mount : after.mounts) {
        if (before.mounts.count(mount) == 0) {
            text += "mounted: " + mount.point + " " + mount.type + "\n";
        }
    }
    return text;
}

// changing_command() writes or deletes each of these inside the sandbox, except /etc/hosts. A new
// path written there belongs in this list too, or a leak of it to the machine goes unnoticed.
const char* const kFixedFiles[] = {"/etc/exports",     "/etc/exports.backup",
                                   "/etc/hosts",       "/opt/kavor/tpx/x",
                                   "/var/lib/kavor/x", "/etc/systemd/system/kavortpx.service",
                                   "/var/lib/nfs/etab"};

machine_state_t machine() {
    machine_state_t state;
    for (const char* path : kFixedFiles) {
        state.files[path] = read_file(path);
    }
    const char* tmpdir = std::getenv("TMPDIR");
    for (const mount_t& mount : mount_table()) {
        // TMPDIR may be unset, and then only /tmp is left out. The type is compared by its
        // beginning, which covers "fuse" as well as "fuse.<name>".
        if (!at_or_below(mount.point, "/tmp") && (tmpdir == nullptr || !at_or_below(mount.point, tmpdir)) &&
            mount.type.rfind("fuse", 0) != 0) {
            state.mounts.insert(mount);
        }
    }
    return state;
}

// Counts `folder` itself when it is a mount point, and lists a point once for each mount stacked
// on it, so the size of the result also shows a double mount.
std::vector<std::string> mounts_below(const std::string& folder) {
    std::vector<std::string> found;
    for (const mount_t& mount : mount_table()) {
        if (at_or_below(mount.point, folder)) {
            found.push_back(mount.point);
        }
    }
    return found;
}

// Pids of processes whose command line holds `text` as one of its arguments.
std::vector<pid_t> processes_with_argument(const std::string& text) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    while (const dirent* entry = ::readdir(proc)) {
        // Names that are no number, such as "self", give 0 and are skipped.
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) {
            continue;
        }
        // A process may end between the listing and this read; it is passed over then.
        const auto cmdline = read_file(std::string("/proc/") + entry->d_name + "/cmdline");
        if (!cmdline) {
            continue;
        }
        // The arguments in cmdline are separated by zero bytes and compared whole. The shell that
        // runs changing_command() has the probe name inside its long script argument and so does
        // not match; the process that bears the name as its argv[0] does.
        std::istringstream args(*cmdline);
        std::string arg;
        while (std::getline(args, arg, '\0')) {
            if (arg == text) {
                found.push_back(pid);
                break;
            }
        }
    }
    ::closedir(proc);
    return found;
}

// Reads the child's standard output up to the first line feed.
std::string read_line(int fd) {
    std::string line;
    char c;
    // Read byte by byte so that nothing after the line feed is taken from the pipe. End of file or
    // an error ends the line as well: a child that dies early gives a short line and a failed
    // check instead of a hang.
    while (::read(fd, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    return line;
}

TEST(Sandbox, Process1AndTheSystemdFolderFollowTheInitOption) {
    SKIP_WITHOUT_SANDBOX();
    char machine[4096];
    const ssize_t n = ::readlink("/proc/1/exe", machine, sizeof machine - 1);
    // readlink() adds no terminating zero, hence the length. "unreadable" is the same word the
    // script below prints when its own readlink fails, so the case without an init also holds
    // where process 1 may not be inspected.
    const std::string machine_init = n > 0 ? std::string(machine, static_cast<std::size_t>(n)) : "unreadable";
    struct Case {
        sandbox_init_t init;
        std::string exe;
        std::string systemd_folder;
    } cases[] = {
        {sandbox_init_t::kSystemd, "/run/kavor-sandbox/systemd", "present"},
        {sandbox_init_t::kSysV, "/run/kavor-sandbox/init", "absent"},
        {sandbox_init_t::kNone, machine_init, "absent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exe);
        sandbox_options_t options;
        options.init = c.init;
        // The script ends with 3 so that its own exit code can be told from success and from the
        // usual failure code 1.
        const sandbox_run_t run =
            run_in_sandbox({"/bin/bash", "-c",
                            "readlink /proc/1/exe 2>/dev/null || echo unreadable\n"
                            "if [ -d /run/systemd/system ]; then echo present; else echo absent; fi\n"
                            "exit 3"},
                           options);
        EXPECT_EQ(run.code, 3) << run.describe();
        EXPECT_EQ(run.out, c.exe + "\n" + c.systemd_folder + "\n");
    }
}

TEST(Sandbox, PassesOnHowTheCommandEnded) {
    SKIP_WITHOUT_SANDBOX();
    struct Case {
        const char* script;
        int code;
    } cases[] = {
        {"kill -TERM $$", 128 + SIGTERM},
        {"exec /nonexistent/program", 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const sandbox_run_t run = run_in_sandbox({"/bin/bash", "-c", c.script});
        // The command's death by a signal arrives as an exit code in the shell's manner, 128 + 15
        // = 143 for SIGTERM, while the sandbox itself ends by no signal.
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.code, c.code) << run.describe();
    }
}

TEST(Sandbox, FixedPathsInsideAreThoseTheSystemExpects) {
    SKIP_WITHOUT_SANDBOX();
    temp_folder_t files("kavor sandbox tpx");
    const std::string agent = files.path() + "/agent with blank";
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before it is made executable and run. The blanks in the folder and file names check the
    // quoting on the way into the sandbox.
    std::ofstream(agent) << "#!/bin/sh\necho agent\n";
    ::chmod(agent.c_str(), 0755);
    sandbox_options_t options;
    options.tpx_files = {agent};
    const sandbox_run_t run = run_in_sandbox({"/bin/bash", "-c",
                                              "cat /proc/fs/nfsd/versions\n"
                                              "getent hosts host1 host4\n"
                                              "'/opt/kavor/tpx/agent with blank'\n"
                                              "echo \"TMPDIR=$TMPDIR\""},
                                             options);
    ASSERT_EQ(run.code, 0) << run.describe();
    // Skips the 7 characters of "TMPDIR=" and takes the rest of the output with its line feed,
    // which is why the expected text below adds none. The folder differs from run to run, so
    // comparing it with itself says nothing; its form is checked separately at the end.
    const std::string tmpdir = run.out.substr(run.out.rfind("TMPDIR=") + 7);
    EXPECT_EQ(run.out,
              "-2 +3 +4 +4.1 +4.2\n"
              "192.0.2.1       host1\n"
              "192.0.2.4       host4\n"
              "agent\n"
              "TMPDIR=" +
                  tmpdir);
    EXPECT_NE(tmpdir.find("/kavor-sandbox."), std::string::npos);
}

TEST(Sandbox, ExportfsServesAClientOnThePrivateExportTable) {
    SKIP_WITHOUT_SANDBOX();
    const sandbox_run_t run = run_in_sandbox({"/bin/bash", "-c",
                                              "set -e\n"
                                              "mkdir \"$TMPDIR/D\"\n"
                                              "exportfs -o rw \"host1:$TMPDIR/D\"\n"
                                              "echo \"$TMPDIR\"\n"
                                              "exportfs -s"});
    ASSERT_EQ(run.code, 0) << run.describe();
    // mkdir and exportfs -o print nothing on success, so the first line is the folder. It is
    // needed to build the expected export line, as the path is new in each run.
    const std::string tmpdir = run.out.substr(0, run.out.find('\n'));
    // The whole output is compared, so a second export, for example one from the machine's own
    // table, would fail the test too.
    EXPECT_EQ(run.out,
              tmpdir + "\n" + tmpdir +
                  "/D  host1(sync,wdelay,hide,no_subtree_check,sec=sys,rw,root_squash,no_all_squash)\n");
}

// Exports a folder, changes the fixed files that a run writes or deletes, starts a process that
// would outlive the command, prints "ready" and, unless told to end, waits to be killed.
std::vector<std::string> changing_command(const std::string& probe, bool end) {
    // "ready" comes last and set -e stops at the first failure, so a caller that reads it knows
    // that every change was made; the grep makes sure the export reached the table. exec -a gives
    // the sleep the probe as its argv[0], by which processes_with_argument() finds it. The probe
    // stands in single quotes and must not contain one. With `end` the shell exits while the sleep
    // still runs; without it, wait keeps the shell alive until it is killed.
    return {"/bin/bash", "-c",
            "set -e\n"
            "mkdir \"$TMPDIR/D\"\n"
            "exportfs -o rw \"host1:$TMPDIR/D\"\n"
            "grep -q host1 /var/lib/nfs/etab\n"
            "rm -f /etc/exports\n"
            "echo backup >/etc/exports.backup\n"
            "mkdir -p /opt/kavor/tpx /var/lib/kavor /etc/systemd/system\n"
            "echo x >/opt/kavor/tpx/x\n"
            "echo x >/var/lib/kavor/x\n"
            "echo '[Unit]' >/etc/systemd/system/kavortpx.service\n"
            "(exec -a '" +
                probe +
                "' sleep 1000) &\n"
                "echo ready\n" +
                (end ? "exit 0\n" : "wait\n")};
}

TEST(SandboxMachine, StaysAsItWasWhetherTheSandboxEndsOrIsKilled) {
    SKIP_WITHOUT_SANDBOX();
    enum class end_t { kOrdinary, kKilled, kKilledWithWatcher };
    struct Case {
        const char* name;
        end_t end;
        sandbox_init_t init;
    } cases[] = {
        {"ordinary end", end_t::kOrdinary, sandbox_init_t::kSystemd},
        {"SIGKILL of the sandbox", end_t::kKilled, sandbox_init_t::kSystemd},
        {"SIGKILL of the sandbox and its watcher", end_t::kKilledWithWatcher, sandbox_init_t::kSysV},
        // Without a PID namespace of its own, nothing ends what the command left running but the
        // sandbox.
        {"ordinary end without a PID namespace", end_t::kOrdinary, sandbox_init_t::kNone},
        {"SIGKILL of the sandbox without a PID namespace", end_t::kKilled, sandbox_init_t::kNone},
    };
    // Taken once, before the first case: a change that one case leaves on the machine also fails
    // the cases after it.
    const machine_state_t before = machine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A base folder of its own for each case, passed as TMPDIR, so that whatever appears in it
        // comes from this sandbox.
        temp_folder_t base("kavor sandbox base");
        // The process id keeps the probes of test programs running at the same time apart.
        const std::string probe = "kavor-sandbox-probe-" + std::to_string(::getpid());
        sandbox_options_t options;
        options.init = c.init;
        const std::vector<std::string> args =
            test_support::sandbox_arguments(changing_command(probe, c.end == end_t::kOrdinary), options);
        zfsstandin::child_launch_t launch;
        launch.path = args.front();
        launch.args.assign(args.begin() + 1, args.end());
        launch.env = {{"TMPDIR", base.path()}};
        launch.err = zfsstandin::stdio_mode_t::kInherit;
        zfsstandin::child_process_t sandbox(launch);
        // Waits until the command has made its changes. Killing the sandbox earlier could pass
        // without anything to undo.
        ASSERT_EQ(read_line(sandbox.stdout_fd()), "ready");
        const std::vector<std::string> runs = folder_entries(base.path());
        ASSERT_EQ(runs.size(), 1u);
        const std::string run = base.path() + "/" + runs.front();
        EXPECT_EQ(mounts_below(run).size(), 1u) << "the run folder is a bind mount of itself";

        if (c.end == end_t::kOrdinary) {
            EXPECT_TRUE(sandbox.wait().succeeded());
        } else {
            // The run folder alone does not single out the watcher, since the sandbox script may
            // carry it too. The watcher is the process that has both the folder and "--watch"
            // among its arguments.
            std::vector<pid_t> watchers;
            for (const pid_t pid : processes_with_argument(run)) {
                const auto others = processes_with_argument("--watch");
                if (std::find(others.begin(), others.end(), pid) != others.end()) {
                    watchers.push_back(pid);
                }
            }
            ASSERT_EQ(watchers.size(), 1u);
            const pid_t watcher = watchers.front();
            // The watcher has to be gone before the sandbox is killed; otherwise it could still
            // notice that death and clean up, and the case would not test what --cleanup does.
            if (c.end == end_t::kKilledWithWatcher) {
                ::kill(watcher, SIGKILL);
                ASSERT_TRUE(test_support::wait_process_end(watcher, 10000));
            }
            ::kill(sandbox.pid(), SIGKILL);
            EXPECT_EQ(sandbox.wait().signal, SIGKILL);
            if (c.end == end_t::kKilled) {
                // With the sandbox killed, cleaning up is left to the watcher, so the checks below
                // may only look once it has ended.
                EXPECT_TRUE(test_support::wait_process_end(watcher, 60000)) << "the watcher does not end";
            } else {
                // Proves that the double kill really left mounts behind. Without them the cleanup
                // run would succeed with nothing to do.
                EXPECT_FALSE(mounts_below(run).empty()) << "nothing was left for the next start";
                const zfsstandin::tool_result_t cleanup =
                    zfsstandin::run_tool("/bin/bash", {sandbox_environment_t::script(), "--cleanup"});
                EXPECT_TRUE(cleanup.succeeded()) << cleanup.error_text();
            }
        }
        // From here on the same checks hold for each way of ending: no run folder, no mount, no
        // process and no change to the machine may remain.
        EXPECT_TRUE(folder_entries(base.path()).empty());
        EXPECT_TRUE(mounts_below(base.path()).empty());
        EXPECT_TRUE(processes_with_argument(probe).empty()) << "a process of the sandbox lives on";
        EXPECT_TRUE(processes_with_argument(run).empty()) << "the script or its watcher lives on";
        const machine_state_t after = machine();
        // Compared as a plain bool, since the state has no printer for gtest; difference() names
        // the files and mounts instead.
        EXPECT_TRUE(after == before) << difference(before, after);
    }
}

}  // namespace
