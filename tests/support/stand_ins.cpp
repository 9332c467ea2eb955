#include "tests/support/stand_ins.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "platform/zfs/tool_runner.h"
#include "tests/support/sandbox.h"

namespace test_support {
namespace {

constexpr const char* kSandboxStateFolder = "/run/kavor-sandbox/state";

}  // namespace

StandIns::StandIns(std::string folder) : folder_(folder.empty() ? kSandboxStateFolder : std::move(folder)) {}

std::string StandIns::Run(const std::vector<std::string>& args) const {
    zfsstandin::ChildLaunch launch;
    launch.path = SandboxEnvironment::StandInTools() + "/standin-state";
    launch.args = args;
    launch.env = {{"KAVOR_STANDIN_STATE", folder_}};
    const zfsstandin::ToolResult result = zfsstandin::RunTool(launch);
    if (!result.Succeeded()) {
        std::string command = "standin-state";
        for (const auto& arg : args) {
            command += " " + arg;
        }
        throw std::runtime_error(command + ": " + result.ErrorText());
    }
    return result.out;
}

void StandIns::SetUnit(const std::string& name, const std::vector<std::string>& fields) const {
    std::vector<std::string> args = {"unit", name};
    args.insert(args.end(), fields.begin(), fields.end());
    Run(args);
}

void StandIns::RemoveUnit(const std::string& name) const {
    Run({"unit-remove", name});
}

std::map<std::string, std::string> StandIns::Unit(const std::string& name) const {
    std::map<std::string, std::string> fields;
    std::istringstream lines(Run({"unit-show", name}));
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) {
            fields[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return fields;
}

void StandIns::Fail(const std::string& tool, const std::string& verb, int code,
                    const std::string& stderrText) const {
    Run({"fail", tool, verb, std::to_string(code), stderrText});
}

void StandIns::Pass(const std::string& tool, const std::string& verb) const {
    if (verb.empty()) {
        Run({"pass", tool});
    } else {
        Run({"pass", tool, verb});
    }
}

void StandIns::AddJournalEntry(const std::string& utcTime, const std::string& command,
                               const std::string& message) const {
    Run({"journal", utcTime, command, message});
}

StandIns::Call StandIns::ParseCallLine(const std::string& line) {
    Call call(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            call.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            const char next = line[++i];
            call.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        } else {
            call.back() += c;
        }
    }
    return call;
}

StandIns::CallList StandIns::Calls() const {
    CallList calls;
    std::ifstream file(folder_ + "/calls");
    std::string line;
    while (std::getline(file, line)) {
        calls.push_back(ParseCallLine(line));
    }
    return calls;
}

StandIns::CallList StandIns::CallsOf(const std::string& tool) const {
    CallList calls;
    for (auto& call : Calls()) {
        if (call.front() == tool) {
            calls.push_back(std::move(call));
        }
    }
    return calls;
}

void StandIns::ClearCalls() const {
    Run({"clear-calls"});
}

void StandIns::MakeAbsent(const std::string& tool) const {
    Run({"absent", tool});
}

void StandIns::MakePresent(const std::string& tool) const {
    Run({"present", tool});
}

void StandIns::Record(const std::string& tool) const {
    Run({"record", tool});
}

}  // namespace test_support
