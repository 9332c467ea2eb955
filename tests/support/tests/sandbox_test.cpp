// The sandbox itself (scripts/sandbox): process 1 and the exit code, the private fixed paths and
// exportfs inside, and a machine left as it was, whether the sandbox ends, is killed, or is
// killed together with its watcher.
#include "tests/support/sandbox.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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
#include "tests/support/temp_folder.h"

namespace {

using test_support::RunInSandbox;
using test_support::SandboxEnvironment;
using test_support::SandboxInit;
using test_support::SandboxOptions;
using test_support::SandboxRun;
using test_support::TempFolder;

#define SKIP_WITHOUT_SANDBOX()                           \
    do {                                                 \
        const auto& sandbox = SandboxEnvironment::Get(); \
        if (!sandbox.IsAvailable())                      \
            GTEST_SKIP() << sandbox.UnavailableReason(); \
    } while (false)

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Unescaped(const std::string& text) {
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

bool AtOrBelow(const std::string& path, const std::string& folder) {
    return path == folder || path.rfind(folder + "/", 0) == 0;
}

struct Mount {
    std::string point;
    std::string type;
    std::string source;
    bool operator<(const Mount& other) const {
        return std::tie(point, type, source) < std::tie(other.point, other.type, other.source);
    }
    bool operator==(const Mount& other) const {
        return std::tie(point, type, source) == std::tie(other.point, other.type, other.source);
    }
};

// The mounts of this (the machine's) namespace.
std::vector<Mount> MountTable() {
    std::vector<Mount> table;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point, options, field;
        Mount mount;
        fields >> id >> parent >> device >> root >> point >> options;
        while (fields >> field && field != "-") {
        }
        fields >> mount.type >> mount.source;
        mount.point = Unescaped(point);
        table.push_back(mount);
    }
    return table;
}

// What of the machine a sandbox could change: the fixed files it writes inside, and the mount
// table without what other tests of this machine mount and unmount at any time: below /tmp and
// TMPDIR, and zfs-fuse's own mounts, which come and go with its daemon.
struct MachineState {
    std::map<std::string, std::optional<std::string>> files;
    std::set<Mount> mounts;
    bool operator==(const MachineState& other) const {
        return files == other.files && mounts == other.mounts;
    }
};

// What differs, for the failure message.
std::string Difference(const MachineState& before, const MachineState& after) {
    std::string text;
    for (const auto& [path, content] : before.files) {
        if (after.files.at(path) != content) {
            text += "changed: " + path + "\n";
        }
    }
    for (const Mount& mount : before.mounts) {
        if (after.mounts.count(mount) == 0) {
            text += "unmounted: " + mount.point + " " + mount.type + "\n";
        }
    }
    for (const Mount& mount : after.mounts) {
        if (before.mounts.count(mount) == 0) {
            text += "mounted: " + mount.point + " " + mount.type + "\n";
        }
    }
    return text;
}

const char* const kFixedFiles[] = {"/etc/exports",     "/etc/exports.backup",
                                   "/etc/hosts",       "/opt/kavor/tpx/x",
                                   "/var/lib/kavor/x", "/etc/systemd/system/kavortpx.service",
                                   "/var/lib/nfs/etab"};

MachineState Machine() {
    MachineState state;
    for (const char* path : kFixedFiles) {
        state.files[path] = ReadFile(path);
    }
    const char* tmpdir = std::getenv("TMPDIR");
    for (const Mount& mount : MountTable()) {
        if (!AtOrBelow(mount.point, "/tmp") && (tmpdir == nullptr || !AtOrBelow(mount.point, tmpdir)) &&
            mount.type.rfind("fuse", 0) != 0) {
            state.mounts.insert(mount);
        }
    }
    return state;
}

std::vector<std::string> MountsBelow(const std::string& folder) {
    std::vector<std::string> found;
    for (const Mount& mount : MountTable()) {
        if (AtOrBelow(mount.point, folder)) {
            found.push_back(mount.point);
        }
    }
    return found;
}

// Pids of processes whose command line holds `text` as one of its arguments.
std::vector<pid_t> ProcessesWithArgument(const std::string& text) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) {
            continue;
        }
        const auto cmdline = ReadFile(std::string("/proc/") + entry->d_name + "/cmdline");
        if (!cmdline) {
            continue;
        }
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

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                names.push_back(entry->d_name);
            }
        }
        ::closedir(dir);
    }
    return names;
}

// Waits for a process that is not a child of this one to end, on its pidfd; false after `seconds`.
bool WaitForEnd(pid_t pid, int seconds) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        return errno == ESRCH;
    }
    pollfd ended{fd, POLLIN, 0};
    const int ready = ::poll(&ended, 1, seconds * 1000);
    ::close(fd);
    return ready == 1;
}

// Reads the child's standard output up to the first line feed.
std::string ReadLine(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    return line;
}

TEST(Sandbox, Process1AndTheSystemdFolderFollowTheInitOption) {
    SKIP_WITHOUT_SANDBOX();
    char machine[4096];
    const ssize_t n = ::readlink("/proc/1/exe", machine, sizeof machine - 1);
    const std::string machineInit = n > 0 ? std::string(machine, static_cast<std::size_t>(n)) : "unreadable";
    struct Case {
        SandboxInit init;
        std::string exe;
        std::string systemdFolder;
    } cases[] = {
        {SandboxInit::kSystemd, "/run/kavor-sandbox/systemd", "present"},
        {SandboxInit::kSysV, "/run/kavor-sandbox/init", "absent"},
        {SandboxInit::kNone, machineInit, "absent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exe);
        SandboxOptions options;
        options.init = c.init;
        const SandboxRun run =
            RunInSandbox({"/bin/bash", "-c",
                          "readlink /proc/1/exe 2>/dev/null || echo unreadable\n"
                          "if [ -d /run/systemd/system ]; then echo present; else echo absent; fi\n"
                          "exit 3"},
                         options);
        EXPECT_EQ(run.code, 3) << run.Describe();
        EXPECT_EQ(run.out, c.exe + "\n" + c.systemdFolder + "\n");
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
        const SandboxRun run = RunInSandbox({"/bin/bash", "-c", c.script});
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.code, c.code) << run.Describe();
    }
}

TEST(Sandbox, FixedPathsInsideAreThoseTheSystemExpects) {
    SKIP_WITHOUT_SANDBOX();
    TempFolder files("kavor sandbox tpx");
    const std::string agent = files.Path() + "/agent with blank";
    std::ofstream(agent) << "#!/bin/sh\necho agent\n";
    ::chmod(agent.c_str(), 0755);
    SandboxOptions options;
    options.tpxFiles = {agent};
    const SandboxRun run = RunInSandbox({"/bin/bash", "-c",
                                         "cat /proc/fs/nfsd/versions\n"
                                         "getent hosts host1 host4\n"
                                         "'/opt/kavor/tpx/agent with blank'\n"
                                         "echo \"TMPDIR=$TMPDIR\""},
                                        options);
    ASSERT_EQ(run.code, 0) << run.Describe();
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
    const SandboxRun run = RunInSandbox({"/bin/bash", "-c",
                                         "set -e\n"
                                         "mkdir \"$TMPDIR/D\"\n"
                                         "exportfs -o rw \"host1:$TMPDIR/D\"\n"
                                         "echo \"$TMPDIR\"\n"
                                         "exportfs -s"});
    ASSERT_EQ(run.code, 0) << run.Describe();
    const std::string tmpdir = run.out.substr(0, run.out.find('\n'));
    EXPECT_EQ(run.out,
              tmpdir + "\n" + tmpdir +
                  "/D  host1(sync,wdelay,hide,no_subtree_check,sec=sys,rw,root_squash,no_all_squash)\n");
}

// Exports a folder, changes the fixed files that a run writes or deletes, starts a process that would outlive
// the command, prints "ready" and, unless told to end, waits to be killed.
std::vector<std::string> ChangingCommand(const std::string& probe, bool end) {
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
    enum class End { kOrdinary, kKilled, kKilledWithWatcher };
    struct Case {
        const char* name;
        End end;
        SandboxInit init;
    } cases[] = {
        {"ordinary end", End::kOrdinary, SandboxInit::kSystemd},
        {"SIGKILL of the sandbox", End::kKilled, SandboxInit::kSystemd},
        {"SIGKILL of the sandbox and its watcher", End::kKilledWithWatcher, SandboxInit::kSysV},
        // Without a PID namespace of its own, nothing ends what the command left running but the
        // sandbox.
        {"ordinary end without a PID namespace", End::kOrdinary, SandboxInit::kNone},
        {"SIGKILL of the sandbox without a PID namespace", End::kKilled, SandboxInit::kNone},
    };
    const MachineState before = Machine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder base("kavor sandbox base");
        const std::string probe = "kavor-sandbox-probe-" + std::to_string(::getpid());
        SandboxOptions options;
        options.init = c.init;
        const std::vector<std::string> args =
            test_support::SandboxArguments(ChangingCommand(probe, c.end == End::kOrdinary), options);
        zfsstandin::ChildLaunch launch;
        launch.path = args.front();
        launch.args.assign(args.begin() + 1, args.end());
        launch.env = {{"TMPDIR", base.Path()}};
        launch.err = zfsstandin::StdioMode::kInherit;
        zfsstandin::ChildProcess sandbox(launch);
        ASSERT_EQ(ReadLine(sandbox.StdoutFd()), "ready");
        const std::vector<std::string> runs = Entries(base.Path());
        ASSERT_EQ(runs.size(), 1u);
        const std::string run = base.Path() + "/" + runs.front();
        EXPECT_EQ(MountsBelow(run).size(), 1u) << "the run folder is a bind mount of itself";

        if (c.end == End::kOrdinary) {
            EXPECT_TRUE(sandbox.Wait().Succeeded());
        } else {
            std::vector<pid_t> watchers;
            for (const pid_t pid : ProcessesWithArgument(run)) {
                const auto others = ProcessesWithArgument("--watch");
                if (std::find(others.begin(), others.end(), pid) != others.end()) {
                    watchers.push_back(pid);
                }
            }
            ASSERT_EQ(watchers.size(), 1u);
            const pid_t watcher = watchers.front();
            if (c.end == End::kKilledWithWatcher) {
                ::kill(watcher, SIGKILL);
                ASSERT_TRUE(WaitForEnd(watcher, 10));
            }
            ::kill(sandbox.Pid(), SIGKILL);
            EXPECT_EQ(sandbox.Wait().signal, SIGKILL);
            if (c.end == End::kKilled) {
                EXPECT_TRUE(WaitForEnd(watcher, 60)) << "the watcher does not end";
            } else {
                EXPECT_FALSE(MountsBelow(run).empty()) << "nothing was left for the next start";
                const zfsstandin::ToolResult cleanup =
                    zfsstandin::RunTool("/bin/bash", {SandboxEnvironment::Script(), "--cleanup"});
                EXPECT_TRUE(cleanup.Succeeded()) << cleanup.ErrorText();
            }
        }
        EXPECT_TRUE(Entries(base.Path()).empty());
        EXPECT_TRUE(MountsBelow(base.Path()).empty());
        EXPECT_TRUE(ProcessesWithArgument(probe).empty()) << "a process of the sandbox lives on";
        EXPECT_TRUE(ProcessesWithArgument(run).empty()) << "the script or its watcher lives on";
        const MachineState after = Machine();
        EXPECT_TRUE(after == before) << Difference(before, after);
    }
}

}  // namespace
