// test_support::zfs_agent_child_t: the built kavorzfsagent as the service runs it - a real child
// process with its log in a folder of its own, the stand-in libzfs.so on the loader's path and the
// `zfs` front command first on PATH - and the agent line protocol spoken over its pipes:
//
//   test_support::zfs_agent_child_t agent;
//   agent.start_session();                                     // "PID: <pid>", ">"
//   const auto answer = agent.call("ListPools");
//   EXPECT_FALSE(answer.result->IsFailed()) << answer.result->GetException();
//   agent.exit();                                              // "Exit", then exit code 0
//
// One thread at a time.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/threads/child_process.h"
#include "mtl/mtl_command_args.h"
#include "mtl/mtl_command_result.h"
#include "tests/support/temp_folder.h"

namespace test_support {

class zfs_agent_child_t {
public:
    struct options_t {
        bool with_library = true;            // the stand-in libzfs.so on LD_LIBRARY_PATH
        std::vector<std::string> arguments;  // after "--log <folder>/agent.log"
        // A file where the stand-in notes every tool process it starts (zfsstandin::kToolLogVariable).
        std::string tool_log;
    };

    // One answer: its lines as written and the result they make.
    struct answer_t {
        std::vector<std::string> lines;  // "Invoke", the result line, the argument line when succeeded
        mtl::CMTLCommandResult::ptr_t result;
        const mtl::CMTLCommandArgs& args() const { return *result->GetArgs(); }
    };

    zfs_agent_child_t() : zfs_agent_child_t(options_t()) {}
    explicit zfs_agent_child_t(const options_t& options);
    // Ends a child still running (SIGKILL) and collects it.
    ~zfs_agent_child_t();

    pid_t pid() const;
    // Reads "PID: <pid>" and the first prompt; fails the test on anything else.
    void start_session();
    // Writes the command line and the argument line, reads the answer and the next prompt (none
    // after an "Exit" or "Shutdown" that succeeded).
    answer_t call(const std::string& method, const mtl::CMTLCommandArgs& args,
                  const std::string& class_name = "zfs");
    answer_t call(const std::string& method);
    // Writes two raw lines and reads the answer as call does.
    answer_t call_raw(const std::string& command_line, const std::string& args_line,
                      bool expect_prompt = true);
    // "Exit", its succeeded answer, then the exit code; fails the test when it is not 0.
    void exit();

    std::string read_line();
    // The exit code; standard error and the log are complete afterwards.
    int wait();
    std::string error_output() const { return *stderr_; }
    // The log without time stamps and thread ids.
    std::string log() const;
    const std::string& folder() const { return folder_.path(); }

private:
    temp_folder_t folder_{"kavor zfs agent"};
    boost::shared_ptr<std::string> stderr_;
    boost::shared_ptr<posix::CChildProcess> child_;
    bool ended_ = false;
};

// An argument set from string pairs, with typed additions.
class args_builder_t {
public:
    args_builder_t() = default;
    // A copy of its own: adding to it leaves the original alone.
    args_builder_t(const args_builder_t& other) : args_(other.args_->Clone()) {}
    args_builder_t& operator=(const args_builder_t& other) {
        args_ = other.args_->Clone();
        return *this;
    }
    args_builder_t& str(const std::string& key, const std::string& value);
    args_builder_t& boolean(const std::string& key, bool value);
    args_builder_t& strings(const std::string& key, const std::vector<std::string>& values);
    const mtl::CMTLCommandArgs& get() const { return *args_; }
    operator const mtl::CMTLCommandArgs&() const { return *args_; }

private:
    mtl::CMTLCommandArgs::ptr_t args_ = mtl::CMTLCommandArgs::Create();
};

bool contains(const std::string& text, const std::string& part);

}  // namespace test_support
