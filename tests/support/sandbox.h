// The sandbox for tests that need the system's fixed paths, its init-system tools and a real
// exportfs (scripts/sandbox, platform/README.md): a command run inside one, or a whole test run
// again inside one. Register such tests with kavor_add_sandbox_tests (label sandbox).
//
//     TEST(ExportTableSandbox, WritesEtcExports) {
//         if (!test_support::in_sandbox()) return;  // outside: ran inside and reported the outcome
//         // here: root in the sandbox, with its own /etc/exports, exportfs and systemctl
//     }
//
//     const test_support::sandbox_run_t run = test_support::run_in_sandbox({"/bin/sh", "-c", "exit 3"});
//     EXPECT_EQ(run.code, 3);
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace test_support {

// Process 1 inside: our init named "systemd" (with /run/systemd/system) or "init" in a PID
// namespace of its own, or the machine's process 1.
enum class sandbox_init_t { kSystemd, kSysV, kNone };

struct sandbox_options_t {
    sandbox_init_t init = sandbox_init_t::kSystemd;
    std::vector<std::string> tpx_files;       // copied into /opt/kavor/tpx
    std::vector<std::string> absent_tools;    // missing from the start (starting one fails)
    std::vector<std::string> recorded_tools;  // behind the recording pass-through, such as exportfs
    bool zfs = false;                         // zfs-fuse's daemon must answer (started outside)
    // The stand-ins' state folder, a folder of the test's own that outlives the sandbox
    // (test_support::stand_ins_t reads it afterwards); empty for a new one inside.
    std::string state_folder;
    // Variables set for the command; the rest of the caller's environment is inherited.
    std::vector<std::pair<std::string, std::string>> env;
};

// How a command run in a sandbox ended and what it wrote.
struct sandbox_run_t {
    int code = -1;    // exit code; 77 when no sandbox could be made here, 125 when the sandbox failed
    int signal = 0;   // the signal that ended the sandbox, 0 when it exited
    std::string out;  // standard output
    std::string err;  // standard error (its first 64 KiB)
    // "exit code 3" or "signal 9", then what the command wrote to standard error.
    std::string describe() const;
};

// Whether sandboxes can be made here: root, mount and PID namespaces, overlays, the built init.
class sandbox_environment_t {
public:
    // The process's one environment, checked once (scripts/sandbox --check); thread-safe.
    static const sandbox_environment_t& get();

    bool is_available() const { return available_; }
    // Why not, in one plain sentence.
    const std::string& unavailable_reason() const { return reason_; }

    // True when this process runs inside a sandbox.
    static bool is_inside();
    // The pid outside that owns what is made inside (ZFS pools); throws std::runtime_error when
    // this process is not inside.
    static int owner_pid();

    static std::string script();          // scripts/sandbox
    static std::string init_program();    // the built kavor-sandbox-init
    static std::string stand_in_tools();  // platform/tools: the stand-ins and standin-state

private:
    sandbox_environment_t();
    bool available_ = false;
    std::string reason_;
};

// The argument vector that runs `command` in a new sandbox: "/bin/bash", scripts/sandbox, the
// options, "--", the command. For tests that start and watch the sandbox themselves.
std::vector<std::string> sandbox_arguments(const std::vector<std::string>& command,
                                           const sandbox_options_t& options = {});

// Runs `command` in a new sandbox and waits for it and the sandbox's end. Its standard input is
// /dev/null. Throws std::runtime_error when scripts/sandbox cannot be started.
sandbox_run_t run_in_sandbox(const std::vector<std::string>& command, const sandbox_options_t& options = {});

// For the body of a test. Inside a sandbox: returns true, and the body goes on there. Outside:
// runs this one test again in a new sandbox (this executable with a filter naming it), reports
// its outcome here (a failure with its output, or a skip with its reason; a skip too where no
// sandbox can be made) and returns false. Call it first in the body; the fixture's SetUp and
// TearDown run on both sides.
bool in_sandbox(const sandbox_options_t& options = {});

}  // namespace test_support
