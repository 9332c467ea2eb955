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

// An empty name is replaced here, so folder() never returns an empty string.
stand_ins_t::stand_ins_t(std::string folder)
    : folder_(folder.empty() ? kSandboxStateFolder : std::move(folder)) {}

std::string stand_ins_t::run(const std::vector<std::string>& args) const {
    zfsstandin::child_launch_t launch;
    launch.path = sandbox_environment_t::stand_in_tools() + "/standin-state";
    launch.args = args;
    // This variable points the program at the folder; without it an object made for a test's own
    // folder could not be told from one for the default.
    launch.env = {{"KAVOR_STANDIN_STATE", folder_}};
    const zfsstandin::tool_result_t result = zfsstandin::run_tool(launch);
    // The exception names the full command, for example "standin-state unit-show nfs-server: " and
    // then the error text.
    if (!result.succeeded()) {
        std::string command = "standin-state";
        for (const auto& arg : args) {
            command += " " + arg;
        }
        throw std::runtime_error(command + ": " + result.error_text());
    }
    return result.out;
}

void stand_ins_t::set_unit(const std::string& name, const std::vector<std::string>& fields) const {
    std::vector<std::string> args = {"unit", name};
    args.insert(args.end(), fields.begin(), fields.end());
    run(args);
}

void stand_ins_t::remove_unit(const std::string& name) const {
    run({"unit-remove", name});
}

std::map<std::string, std::string> stand_ins_t::unit(const std::string& name) const {
    std::map<std::string, std::string> fields;
    std::istringstream lines(run({"unit-show", name}));
    std::string line;
    while (std::getline(lines, line)) {
        // Only the first equals sign splits the line, so "description=a=b" gives the value "a=b".
        // Lines without one are ignored, and a repeated key keeps its last value.
        const auto equals = line.find('=');
        if (equals != std::string::npos) {
            fields[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return fields;
}

void stand_ins_t::fail(const std::string& tool, const std::string& verb, int code,
                       const std::string& stderr_text) const {
    // The text is one element of the argument vector, so its spaces and newlines stay part of it.
    run({"fail", tool, verb, std::to_string(code), stderr_text});
}

void stand_ins_t::pass(const std::string& tool, const std::string& verb) const {
    // The verb is left out altogether when empty, rather than passed as an empty argument.
    if (verb.empty()) {
        run({"pass", tool});
    } else {
        run({"pass", tool, verb});
    }
}

void stand_ins_t::add_journal_entry(const std::string& utc_time, const std::string& command,
                                    const std::string& message) const {
    run({"journal", utc_time, command, message});
}

stand_ins_t::call_t stand_ins_t::parse_call_line(const std::string& line) {
    // Starts with one empty field, so even an empty line yields a call whose front() is valid, as
    // calls_of needs.
    call_t call(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            // A bare tab separates arguments, while a tab inside one is written as backslash and
            // t. A backslash before any character but t or n yields that character, and a lone one
            // at the end of the line is kept.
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

stand_ins_t::call_list_t stand_ins_t::calls() const {
    call_list_t result;
    // A file that cannot be opened gives an empty list, not an error. Reading by lines works
    // because a newline inside an argument is stored as backslash and n.
    std::ifstream file(folder_ + "/calls");
    std::string line;
    while (std::getline(file, line)) {
        result.push_back(parse_call_line(line));
    }
    return result;
}

stand_ins_t::call_list_t stand_ins_t::calls_of(const std::string& tool) const {
    call_list_t found;
    // The list is a temporary that lives until the loop ends, so its calls can be moved out.
    for (auto& call : calls()) {
        if (call.front() == tool) {
            found.push_back(std::move(call));
        }
    }
    return found;
}

void stand_ins_t::clear_calls() const {
    run({"clear-calls"});
}

void stand_ins_t::make_absent(const std::string& tool) const {
    run({"absent", tool});
}

void stand_ins_t::make_present(const std::string& tool) const {
    run({"present", tool});
}

void stand_ins_t::record(const std::string& tool) const {
    run({"record", tool});
}

}  // namespace test_support
