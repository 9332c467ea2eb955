#include "agents/zfs/tests/zfs_agent_child.h"

#include <signal.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/streams/line_io.h"
#include "mtl/mtl_command.h"
#include "mtl/mtl_feature_set.h"
#include "platform/zfs/tool_runner.h"
#include "tests/support/log_capture.h"
#include "tests/support/memory_mtl_stream.h"
#include "tests/support/zfs_test_environment.h"

namespace test_support {

zfs_agent_child_t::zfs_agent_child_t(const options_t& options) : stderr_(boost::make_shared<std::string>()) {
    std::vector<std::string> arguments{"--log", folder_.path() + "/agent.log"};
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    posix::CChildProcess::SStartParams params(logging::dmn_section(), arguments, true);
    std::map<std::string, std::string> environment{
        {"PATH", zfs_test_environment_t::path_with_front_command()}};
    environment["LD_LIBRARY_PATH"] =
        options.with_library ? zfs_test_environment_t::stand_in_library_folder() : "";
    if (!options.tool_log.empty()) {
        environment[zfsstandin::kToolLogVariable] = options.tool_log;
    }
    params.SetEnvironment(environment);
    child_ = boost::make_shared<posix::CChildProcess>(KAVOR_ZFS_AGENT, params);
    child_->StartStderrReading(stderr_);
}

zfs_agent_child_t::~zfs_agent_child_t() {
    if (!ended_) {
        ::kill(child_->GetPid(), SIGKILL);
        try {
            child_->WaitForExit();
        } catch (...) {
        }
    }
}

pid_t zfs_agent_child_t::pid() const {
    return child_->GetPid();
}

void zfs_agent_child_t::start_session() {
    ASSERT_EQ(read_line(), "PID: " + std::to_string(pid()));
    ASSERT_EQ(read_line(), ">");
}

std::string zfs_agent_child_t::read_line() {
    std::string line;
    io::read_line(*child_->GetIoDev(), line);
    return line;
}

zfs_agent_child_t::answer_t zfs_agent_child_t::call(const std::string& method,
                                                    const mtl::CMTLCommandArgs& args,
                                                    const std::string& class_name) {
    const auto features = mtl::CMtlFeatureSet::CreateLocal();
    memory_mtl_stream_t stream;
    mtl::CMTLCommand(class_name, method, args.Clone()).Write(*features, stream);
    const bool last = method == "Exit" || method == "Shutdown";
    return call_raw(stream.messages.at(0), stream.messages.at(1), !last);
}

zfs_agent_child_t::answer_t zfs_agent_child_t::call(const std::string& method) {
    return call(method, *mtl::CMTLCommandArgs::Create());
}

zfs_agent_child_t::answer_t zfs_agent_child_t::call_raw(const std::string& command_line,
                                                        const std::string& args_line, bool expect_prompt) {
    const std::string request = command_line + "\n" + args_line + "\n";
    EXPECT_TRUE(io::write_block(*child_->GetIoDev(), request.data(), request.size()));
    answer_t answer;
    answer.lines.push_back(read_line());
    EXPECT_EQ(answer.lines[0], "Invoke");
    answer.lines.push_back(read_line());
    memory_mtl_stream_t stream;
    stream.messages.push_back(answer.lines[1]);
    if (answer.lines[1].find("result=\"true\"") != std::string::npos) {
        answer.lines.push_back(read_line());
        stream.messages.push_back(answer.lines[2]);
    }
    answer.result = mtl::CMTLCommandResult::Create(*mtl::CMtlFeatureSet::CreateLocal(), stream);
    // A stop that succeeded ends the loop: no further prompt.
    if (expect_prompt || answer.result->IsFailed()) {
        EXPECT_EQ(read_line(), ">");
    }
    return answer;
}

void zfs_agent_child_t::exit() {
    const answer_t answer = call("Exit");
    EXPECT_FALSE(answer.result->IsFailed()) << answer.result->GetException();
    EXPECT_EQ(wait(), 0) << error_output();
}

int zfs_agent_child_t::wait() {
    const int code = child_->WaitForExit();
    ended_ = true;
    return code;
}

std::string zfs_agent_child_t::log() const {
    std::ifstream file(folder_.path() + "/agent.log");
    std::stringstream text;
    text << file.rdbuf();
    return line_bodies(text.str());
}

args_builder_t& args_builder_t::str(const std::string& key, const std::string& value) {
    args_->SetString(key, value);
    return *this;
}

args_builder_t& args_builder_t::boolean(const std::string& key, bool value) {
    args_->SetBoolean(key, value);
    return *this;
}

args_builder_t& args_builder_t::strings(const std::string& key, const std::vector<std::string>& values) {
    args_->SetStringArray(key, values);
    return *this;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace test_support
