// The sandbox for tests that need the system's fixed paths, its init-system tools and a real
// exportfs (scripts/sandbox, platform/README.md): a command run inside one, or a whole test run
// again inside one. Register such tests with kavor_add_sandbox_tests (label sandbox).
//
//     TEST(ExportTableSandbox, WritesEtcExports) {
//         if (!test_support::InSandbox()) return;  // outside: ran inside and reported the outcome
//         // here: root in the sandbox, with its own /etc/exports, exportfs and systemctl
//     }
//
//     const test_support::SandboxRun run = test_support::RunInSandbox({"/bin/sh", "-c", "exit 3"});
//     EXPECT_EQ(run.code, 3);
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace test_support {

// Process 1 inside: our init named "systemd" (with /run/systemd/system) or "init" in a PID
// namespace of its own, or the machine's process 1.
enum class SandboxInit { kSystemd, kSysV, kNone };

struct SandboxOptions {
    SandboxInit init = SandboxInit::kSystemd;
    std::vector<std::string> tpxFiles;       // copied into /opt/kavor/tpx
    std::vector<std::string> absentTools;    // missing from the start (starting one fails)
    std::vector<std::string> recordedTools;  // behind the recording pass-through, such as exportfs
    bool zfs = false;                        // zfs-fuse's daemon must answer (started outside)
    // The stand-ins' state folder, a folder of the test's own that outlives the sandbox
    // (test_support::StandIns reads it afterwards); empty for a new one inside.
    std::string stateFolder;
    // Variables set for the command; the rest of the caller's environment is inherited.
    std::vector<std::pair<std::string, std::string>> env;
};

// How a command run in a sandbox ended and what it wrote.
struct SandboxRun {
    int code = -1;    // exit code; 77 when no sandbox could be made here, 125 when the sandbox failed
    int signal = 0;   // the signal that ended the sandbox, 0 when it exited
    std::string out;  // standard output
    std::string err;  // standard error (its first 64 KiB)
    // "exit code 3" or "signal 9", then what the command wrote to standard error.
    std::string Describe() const;
};

// Whether sandboxes can be made here: root, mount and PID namespaces, overlays, the built init.
class SandboxEnvironment {
public:
    // The process's one environment, checked once (scripts/sandbox --check); thread-safe.
    static const SandboxEnvironment& Get();

    bool IsAvailable() const { return available_; }
    // Why not, in one plain sentence.
    const std::string& UnavailableReason() const { return reason_; }

    // True when this process runs inside a sandbox.
    static bool IsInside();
    // The pid outside that owns what is made inside (ZFS pools); throws std::runtime_error when
    // this process is not inside.
    static int OwnerPid();

    static std::string Script();        // scripts/sandbox
    static std::string InitProgram();   // the built kavor-sandbox-init
    static std::string StandInTools();  // platform/tools: the stand-ins and standin-state

private:
    SandboxEnvironment();
    bool available_ = false;
    std::string reason_;
};

// The argument vector that runs `command` in a new sandbox: "/bin/bash", scripts/sandbox, the
// options, "--", the command. For tests that start and watch the sandbox themselves.
std::vector<std::string> SandboxArguments(const std::vector<std::string>& command,
                                          const SandboxOptions& options = {});

// Runs `command` in a new sandbox and waits for it and the sandbox's end. Its standard input is
// /dev/null. Throws std::runtime_error when scripts/sandbox cannot be started.
SandboxRun RunInSandbox(const std::vector<std::string>& command, const SandboxOptions& options = {});

// For the body of a test. Inside a sandbox: returns true, and the body goes on there. Outside:
// runs this one test again in a new sandbox (this executable with a filter naming it), reports
// its outcome here (a failure with its output, or a skip with its reason; a skip too where no
// sandbox can be made) and returns false. Call it first in the body; the fixture's SetUp and
// TearDown run on both sides.
bool InSandbox(const SandboxOptions& options = {});

}  // namespace test_support
