/*
 * Runs commands, and whole test cases, inside a sandbox by starting the sandbox script as a child,
 * and turns the child's end into a test outcome. Outside, in_sandbox asks the environment, which
 * is checked once per process, and then starts this same executable with a filter for the current
 * test. In that child the owner file exists, so the same call returns true and the body runs
 * there. Back outside, the exit status is judged before the printed result lines.
 */
#include "tests/support/sandbox.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/zfs/tool_runner.h"

namespace test_support {
namespace {

constexpr int kSkipCode = 77;
// Its existence alone marks the inside of a sandbox; the number it starts with is the pid that
// owner_pid returns.
constexpr const char* kOwnerFile = "/run/kavor-sandbox/owner";

// Strips newlines and spaces from the end only, so "no root \n" becomes "no root"; a tab or
// carriage return stops the loop.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

const char* init_name(sandbox_init_t init) {
    switch (init) {
        case sandbox_init_t::kSystemd:
            return "systemd";
        case sandbox_init_t::kSysV:
            return "sysv";
        case sandbox_init_t::kNone:
            return "none";
    }
    // Reached only for a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new enumerator is not handled.
    return "systemd";
}

std::string self_executable() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        throw std::runtime_error("cannot read /proc/self/exe");
    }
    // readlink writes no terminating zero, so the length has to come from its result.
    return std::string(path, static_cast<std::size_t>(n));
}

// What the test said when it skipped itself inside: the lines after "<file>:<line>: Skipped" up to
// the "[  SKIPPED ]" line.
std::string skip_reason(const std::string& out) {
    const auto marker = out.find(": Skipped\n");
    if (marker == std::string::npos) {
        return "";
    }
    // The marker is 10 characters long, newline included. From "a.cpp:5: Skipped\nno zfs\n[
    // SKIPPED ] A.B" this leaves "no zfs"; without a closing line the rest of the output is taken.
    const auto begin = marker + 10;
    const auto end = out.find("[  SKIPPED ]", begin);
    return trimmed(out.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
}

// GTEST_SKIP returns from the function it is used in, which must return void.
void skip_here(const std::string& reason) {
    GTEST_SKIP() << reason;
}

}  // namespace

std::string sandbox_run_t::describe() const {
    // A signal takes precedence over the code. Code 3 with "no such file\n" on standard error
    // gives "exit code 3: no such file".
    std::string text = signal != 0 ? "signal " + std::to_string(signal) : "exit code " + std::to_string(code);
    const std::string error = trimmed(err);
    if (!error.empty()) {
        text += ": " + error;
    }
    return text;
}

const sandbox_environment_t& sandbox_environment_t::get() {
    // Initialised on first use, even with several threads calling. If the constructor throws, the
    // next call tries again.
    static const sandbox_environment_t environment;
    return environment;
}

sandbox_environment_t::sandbox_environment_t() {
    // Already inside, so the script is not started a second time from within.
    if (is_inside()) {
        available_ = true;
        return;
    }
    const zfsstandin::tool_result_t check =
        zfsstandin::run_tool("/bin/bash", {script(), "--check", "--init-program", init_program()});
    available_ = check.succeeded();
    if (!available_) {
        // Code 77 means that the script printed its reason on standard output; any other failure
        // is described by the tool result. Both make the environment unavailable, so tests skip.
        reason_ = check.status.code == kSkipCode ? trimmed(check.out)
                                                 : "scripts/sandbox --check: " + check.error_text();
    }
}

bool sandbox_environment_t::is_inside() {
    return ::access(kOwnerFile, F_OK) == 0;
}

int sandbox_environment_t::owner_pid() {
    std::ifstream file(kOwnerFile);
    int pid = 0;
    // A missing file, text that is not a number, and zero or a negative pid all end here.
    if (!(file >> pid) || pid <= 0) {
        throw std::runtime_error(std::string("not inside a sandbox: no pid in ") + kOwnerFile);
    }
    return pid;
}

std::string sandbox_environment_t::script() {
    return KAVOR_SANDBOX_SCRIPT;
}

std::string sandbox_environment_t::init_program() {
    return KAVOR_SANDBOX_INIT;
}

std::string sandbox_environment_t::stand_in_tools() {
    return KAVOR_STANDIN_TOOLS;
}

std::vector<std::string> sandbox_arguments(const std::vector<std::string>& command,
                                           const sandbox_options_t& options) {
    std::vector<std::string> args = {"/bin/bash",      sandbox_environment_t::script(),
                                     "--init-program", sandbox_environment_t::init_program(),
                                     "--init",         init_name(options.init)};
    for (const auto& file : options.tpx_files) {
        args.insert(args.end(), {"--tpx", file});
    }
    for (const auto& tool : options.absent_tools) {
        args.insert(args.end(), {"--absent", tool});
    }
    for (const auto& tool : options.recorded_tools) {
        args.insert(args.end(), {"--record", tool});
    }
    if (options.zfs) {
        args.push_back("--zfs");
    }
    if (!options.state_folder.empty()) {
        args.insert(args.end(), {"--state", options.state_folder});
    }
    // Ends the script's own options, so a command with an argument such as "--zfs" keeps it for
    // itself.
    args.push_back("--");
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

sandbox_run_t run_in_sandbox(const std::vector<std::string>& command, const sandbox_options_t& options) {
    std::vector<std::string> args = sandbox_arguments(command, options);
    zfsstandin::child_launch_t launch;
    // The program is given apart from its arguments, so the first element must not appear in both.
    launch.path = args.front();
    launch.args.assign(args.begin() + 1, args.end());
    launch.env = options.env;
    const zfsstandin::tool_result_t result = zfsstandin::run_tool(launch);
    sandbox_run_t run;
    run.code = result.status.code;
    run.signal = result.status.signal;
    run.out = result.out;
    run.err = result.err;
    return run;
}

bool in_sandbox(const sandbox_options_t& options) {
    if (sandbox_environment_t::is_inside()) {
        return true;
    }
    const sandbox_environment_t& sandbox = sandbox_environment_t::get();
    if (!sandbox.is_available()) {
        skip_here(sandbox.unavailable_reason());
        return false;
    }
    // Null when no test is running, so this must be reached from a test or its fixture.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // Colour is turned off because the result lines are searched as plain text below.
    const sandbox_run_t run =
        run_in_sandbox({self_executable(), "--gtest_filter=" + name, "--gtest_color=no"}, options);
    // The order matters: a skipped test also exits with 0, so failures are sorted out first and
    // only then is the output searched. In this run the reason for code 77 is taken from standard
    // error, not from standard output as in the check.
    if (run.signal == 0 && run.code == kSkipCode) {
        skip_here(trimmed(run.err));
    } else if (run.signal != 0 || run.code != 0) {
        ADD_FAILURE() << "inside the sandbox " << name << " failed (" << run.describe() << "):\n" << run.out;
    } else if (run.out.find("[  SKIPPED ] " + name) != std::string::npos) {
        skip_here("inside the sandbox: " + skip_reason(run.out));
    } else if (run.out.find("[       OK ] " + name) == std::string::npos) {
        ADD_FAILURE() << "inside the sandbox " << name << " did not run:\n" << run.out;
    }
    // Whatever the outcome, the caller must leave the body now, since it has no sandbox around it
    // here.
    return false;
}

}  // namespace test_support
