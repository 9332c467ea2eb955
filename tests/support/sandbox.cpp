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
constexpr const char* kOwnerFile = "/run/kavor-sandbox/owner";

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

const char* InitName(SandboxInit init) {
    switch (init) {
        case SandboxInit::kSystemd:
            return "systemd";
        case SandboxInit::kSysV:
            return "sysv";
        case SandboxInit::kNone:
            return "none";
    }
    return "systemd";
}

std::string SelfExecutable() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        throw std::runtime_error("cannot read /proc/self/exe");
    }
    return std::string(path, static_cast<std::size_t>(n));
}

// What the test said when it skipped itself inside: the lines after "<file>:<line>: Skipped" up to
// the "[  SKIPPED ]" line.
std::string SkipReason(const std::string& out) {
    const auto marker = out.find(": Skipped\n");
    if (marker == std::string::npos) {
        return "";
    }
    const auto begin = marker + 10;
    const auto end = out.find("[  SKIPPED ]", begin);
    return Trimmed(out.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
}

// GTEST_SKIP returns from the function it is used in, which must return void.
void SkipHere(const std::string& reason) {
    GTEST_SKIP() << reason;
}

}  // namespace

std::string SandboxRun::Describe() const {
    std::string text = signal != 0 ? "signal " + std::to_string(signal) : "exit code " + std::to_string(code);
    const std::string error = Trimmed(err);
    if (!error.empty()) {
        text += ": " + error;
    }
    return text;
}

const SandboxEnvironment& SandboxEnvironment::Get() {
    static const SandboxEnvironment environment;
    return environment;
}

SandboxEnvironment::SandboxEnvironment() {
    if (IsInside()) {
        available_ = true;
        return;
    }
    const zfsstandin::ToolResult check =
        zfsstandin::RunTool("/bin/bash", {Script(), "--check", "--init-program", InitProgram()});
    available_ = check.Succeeded();
    if (!available_) {
        reason_ = check.status.code == kSkipCode ? Trimmed(check.out)
                                                 : "scripts/sandbox --check: " + check.ErrorText();
    }
}

bool SandboxEnvironment::IsInside() {
    return ::access(kOwnerFile, F_OK) == 0;
}

int SandboxEnvironment::OwnerPid() {
    std::ifstream file(kOwnerFile);
    int pid = 0;
    if (!(file >> pid) || pid <= 0) {
        throw std::runtime_error(std::string("not inside a sandbox: no pid in ") + kOwnerFile);
    }
    return pid;
}

std::string SandboxEnvironment::Script() {
    return KAVOR_SANDBOX_SCRIPT;
}

std::string SandboxEnvironment::InitProgram() {
    return KAVOR_SANDBOX_INIT;
}

std::string SandboxEnvironment::StandInTools() {
    return KAVOR_STANDIN_TOOLS;
}

std::vector<std::string> SandboxArguments(const std::vector<std::string>& command,
                                          const SandboxOptions& options) {
    std::vector<std::string> args = {"/bin/bash",      SandboxEnvironment::Script(),
                                     "--init-program", SandboxEnvironment::InitProgram(),
                                     "--init",         InitName(options.init)};
    for (const auto& file : options.tpxFiles) {
        args.insert(args.end(), {"--tpx", file});
    }
    for (const auto& tool : options.absentTools) {
        args.insert(args.end(), {"--absent", tool});
    }
    for (const auto& tool : options.recordedTools) {
        args.insert(args.end(), {"--record", tool});
    }
    if (options.zfs) {
        args.push_back("--zfs");
    }
    if (!options.stateFolder.empty()) {
        args.insert(args.end(), {"--state", options.stateFolder});
    }
    args.push_back("--");
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

SandboxRun RunInSandbox(const std::vector<std::string>& command, const SandboxOptions& options) {
    std::vector<std::string> args = SandboxArguments(command, options);
    zfsstandin::ChildLaunch launch;
    launch.path = args.front();
    launch.args.assign(args.begin() + 1, args.end());
    launch.env = options.env;
    const zfsstandin::ToolResult result = zfsstandin::RunTool(launch);
    SandboxRun run;
    run.code = result.status.code;
    run.signal = result.status.signal;
    run.out = result.out;
    run.err = result.err;
    return run;
}

bool InSandbox(const SandboxOptions& options) {
    if (SandboxEnvironment::IsInside()) {
        return true;
    }
    const SandboxEnvironment& sandbox = SandboxEnvironment::Get();
    if (!sandbox.IsAvailable()) {
        SkipHere(sandbox.UnavailableReason());
        return false;
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    const SandboxRun run =
        RunInSandbox({SelfExecutable(), "--gtest_filter=" + name, "--gtest_color=no"}, options);
    if (run.signal == 0 && run.code == kSkipCode) {
        SkipHere(Trimmed(run.err));
    } else if (run.signal != 0 || run.code != 0) {
        ADD_FAILURE() << "inside the sandbox " << name << " failed (" << run.Describe() << "):\n" << run.out;
    } else if (run.out.find("[  SKIPPED ] " + name) != std::string::npos) {
        SkipHere("inside the sandbox: " + SkipReason(run.out));
    } else if (run.out.find("[       OK ] " + name) == std::string::npos) {
        ADD_FAILURE() << "inside the sandbox " << name << " did not run:\n" << run.out;
    }
    return false;
}

}  // namespace test_support
