// The agent program as the service sees it: a real child process speaking the line protocol on
// its standard streams (the test agent on the ZFS agent's framework).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/streams/line_io.h"
#include "CommonLib/threads/child_process.h"
#include "CommonLib/threads/pipe.h"
#include "CommonLib/threads/pipe_io_dev.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace {

const char kShutdown[] = "<MTLCommand class=\"Agent\" method=\"SHUTDOWN\" />\n<MTLCommandArgs />\n";
const char kPing[] = "<MTLCommand class=\"zfs\" method=\"Ping\" />\n<MTLCommandArgs />\n";
const char kNulSeparatedPing[] = "<MTLCommand class=\"zfs\" method=\"Ping\" />\0<MTLCommandArgs />\0";
const char kSucceeded[] = "<MTLCommandResult result=\"true\" exception=\"\" />";

using pipe_dev_t = io::TPipeIoDev<boost::shared_ptr<posix::CPipe>>;

// One run of the test agent, its log in a folder of its own.
class agent_t {
public:
    explicit agent_t(std::vector<std::string> arguments = {}, bool with_log = true) {
        if (with_log) {
            arguments.insert(arguments.begin(), {"--log", log_path()});
        }
        child_ = boost::make_shared<posix::CChildProcess>(
            KAVOR_TEST_AGENT, posix::CChildProcess::SStartParams(logging::dmn_section(), arguments, true));
        child_->StartStderrReading(stderr_);
    }

    std::string log_path() const { return folder_.path() + "/agent.log"; }
    pid_t pid() const { return pid_ = pid_ ? pid_ : child_->GetPid(); }

    // Exactly `count` bytes of the agent's output (fewer at its end).
    std::string read(size_t count) {
        std::string bytes(count, '\0');
        size_t done = 0;
        while (done < count) {
            const uint64_t n = child_->GetIoDev()->read(&bytes[done], count - done);
            if (n == 0) {
                break;
            }
            done += n;
        }
        bytes.resize(done);
        return bytes;
    }
    // What one read(2) of the agent's output gives.
    std::string read_once() {
        std::string bytes(65536, '\0');
        bytes.resize(static_cast<size_t>(device().get_read_pipe()->ReadSome(&bytes[0], 65536)));
        return bytes;
    }
    std::string read_line() {
        std::string line;
        io::read_line(*child_->GetIoDev(), line);
        return line;
    }
    // Everything up to the end of the agent's output.
    std::string read_rest() {
        std::string text;
        char buffer[4096];
        for (uint64_t n; (n = child_->GetIoDev()->read(buffer, sizeof buffer)) > 0;) {
            text.append(buffer, n);
        }
        return text;
    }
    void send(const std::string& bytes) {
        ASSERT_TRUE(io::write_block(*child_->GetIoDev(), bytes.data(), bytes.size()));
    }
    void close_input() { device().get_write_pipe()->Close(); }
    void close_output() { device().get_read_pipe()->Close(); }

    // The exit code; the standard error and the log are complete afterwards.
    int wait() {
        pid();
        return child_->WaitForExit();
    }
    std::string error_output() const { return *stderr_; }
    std::string log() const {
        std::ifstream file(log_path());
        std::stringstream text;
        text << file.rdbuf();
        return test_support::line_bodies(text.str());
    }

    // Reads "PID: <pid>" and the first prompt.
    void start_session() {
        ASSERT_EQ(read_line(), "PID: " + std::to_string(pid()));
        ASSERT_EQ(read_line(), ">");
    }

private:
    pipe_dev_t& device() { return dynamic_cast<pipe_dev_t&>(*child_->GetIoDev()); }

    test_support::temp_folder_t folder_{"kavor agent"};
    boost::shared_ptr<std::string> stderr_ = boost::make_shared<std::string>();
    boost::shared_ptr<posix::CChildProcess> child_;
    mutable pid_t pid_ = 0;
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(AgentProgram, StartsWithItsPidAndAPromptAndEndsWithZeroOnShutdown) {
    agent_t agent;
    const std::string start = "PID: " + std::to_string(agent.pid()) + "\n>\n";
    EXPECT_EQ(agent.read(start.size()), start);
    agent.send(kShutdown);
    // No further prompt after the answer.
    EXPECT_EQ(agent.read_rest(), "Invoke\n" + std::string(kSucceeded) + "\n<MTLCommandArgs />\n");
    EXPECT_EQ(agent.wait(), 0);
    EXPECT_EQ(agent.error_output(), "");
    const std::string log = agent.log();
    EXPECT_TRUE(contains(log, "zfsagent | ====")) << log;
    EXPECT_TRUE(contains(log, "Kavor ZFS agent")) << log;
    EXPECT_TRUE(contains(log, "zfsmtlage| Starting StdIoInteraction\n")) << log;
    EXPECT_TRUE(contains(log, "zfsmtlage| Received MTLCommand: [")) << log;
}

TEST(AgentProgram, AnswersEachCommandAndPromptsAgain) {
    agent_t agent;
    agent.start_session();
    struct Case {
        std::string request;
        std::vector<std::string> answer;
    };
    const Case cases[] = {
        // The arguments come back escaped with feature 1.
        {"<MTLCommand class=\"zfs\" method=\"Echo\" />\n"
         "<MTLCommandArgs><Item key=\"name\" type=\"EString\" value=\"tab~tand ~=quotes~=\" "
         "/></MTLCommandArgs>\n",
         {"Invoke", kSucceeded,
          "<MTLCommandArgs><Item key=\"name\" type=\"EString\" value=\"tab~tand ~=quotes~=\" "
          "/></MTLCommandArgs>"}},
        // Failed results are one line; the agent goes on.
        {"<MTLCommand class=\"zfs\" method=\"ListPools\" />\n<MTLCommandArgs />\n",
         {"Invoke",
          "<MTLCommandResult result=\"false\" exception=\"Method ListPools is not implemented.\" />"}},
        {"<MTLCommand class=\"zfs\" method=\"Fail\" />\n<MTLCommandArgs />\n",
         {"Invoke", "<MTLCommandResult result=\"false\" exception=\"Failed as asked.\" />"}},
        // Carriage returns reach the parser, NUL bytes end lines, blank lines are skipped.
        {"\n\n<MTLCommand class=\"ZFS\" method=\"ping\" />\r\n<MTLCommandArgs />\r\n",
         {"Invoke", kSucceeded, "<MTLCommandArgs />"}},
        {std::string(kNulSeparatedPing, sizeof kNulSeparatedPing - 1),
         {"Invoke", kSucceeded, "<MTLCommandArgs />"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        agent.send(c.request);
        for (const std::string& line : c.answer) {
            EXPECT_EQ(agent.read_line(), line);
        }
        EXPECT_EQ(agent.read_line(), ">");
    }
    agent.send("<MTLCommand class=\"zfs\" method=\"Exit\" />\n<MTLCommandArgs />\n");
    EXPECT_EQ(agent.read_rest(), "Invoke\n" + std::string(kSucceeded) + "\n<MTLCommandArgs />\n");
    EXPECT_EQ(agent.wait(), 0);
    EXPECT_TRUE(contains(agent.log(), "zfsmtlage| WARN|Failed to execute command [zfs.Fail]\n"))
        << agent.log();
}

TEST(AgentProgram, AnAnswerAndTheNextPromptGoOutInOneWrite) {
    agent_t agent;
    agent.start_session();
    // Far shorter than what a pipe passes on atomically: the first read takes all of one write.
    for (int i = 0; i < 3; ++i) {
        agent.send(kPing);
        EXPECT_EQ(agent.read_once(), "Invoke\n" + std::string(kSucceeded) + "\n<MTLCommandArgs />\n>\n");
    }
    agent.send(kShutdown);
    EXPECT_EQ(agent.read_once(), "Invoke\n" + std::string(kSucceeded) + "\n<MTLCommandArgs />\n");
    EXPECT_EQ(agent.wait(), 0);
}

TEST(AgentProgram, AMalformedLineEndsTheAgentWithOne) {
    agent_t agent;
    agent.start_session();
    agent.send("MTLCommand class=zfs\n");
    EXPECT_EQ(agent.read_rest(), "");
    EXPECT_EQ(agent.wait(), 1);
    EXPECT_EQ(agent.error_output(),
              "Agent: Failed to parse MTL command: Root node 'MTLCommand' is not found\n");
    EXPECT_TRUE(contains(agent.log(), "zfsmtlage| ERR |StdIoInteraction: terminated.\n")) << agent.log();
}

TEST(AgentProgram, AClosedStandardOutputEndsTheAgentWithOne) {
    agent_t agent;
    agent.start_session();
    agent.close_output();
    agent.send(kPing);
    EXPECT_EQ(agent.wait(), 1);
    EXPECT_TRUE(contains(agent.log(), "zfsmtlage| WARN|StdIoInteraction: pipe error.\n")) << agent.log();
    EXPECT_TRUE(contains(agent.error_output(), "Broken pipe")) << agent.error_output();
}

TEST(AgentProgram, TheIdleTimeOutEndsAnAgentThatIsNotPinged) {
    // With its input open and with its input at its end: the end of input alone ends nothing.
    for (const bool close_input : {false, true}) {
        SCOPED_TRACE(close_input ? "input closed" : "input open");
        agent_t agent({"--idleTimeout", "1"});
        agent.start_session();
        if (close_input) {
            agent.close_input();
        }
        EXPECT_EQ(agent.wait(), 1);
        EXPECT_EQ(agent.error_output(),
                  "Agent: Failed to parse MTL command: Root node 'MTLCommand' is not found\n");
        const std::string log = agent.log();
        EXPECT_TRUE(contains(log, "zfsmtlage| WARN|AppTermTimer: Timeout reached - raise AppTerm event.\n"))
            << log;
        EXPECT_TRUE(contains(log, "zfsmtlage| ERR |StdIoInteraction: terminated.\n")) << log;
    }
}

TEST(AgentProgram, RegularPingsKeepTheAgentAlivePastItsIdleTimeOut) {
    agent_t agent({"--idleTimeout", "2"});
    agent.start_session();
    for (int ping = 0; ping < 6; ++ping) {
        agent.send(kPing);
        EXPECT_EQ(agent.read_line(), "Invoke");
        EXPECT_EQ(agent.read_line(), kSucceeded);
        EXPECT_EQ(agent.read_line(), "<MTLCommandArgs />");
        EXPECT_EQ(agent.read_line(), ">");
        std::this_thread::sleep_for(
            std::chrono::seconds(1));  // the pace of the pings, not a wait for a result
    }
    agent.send(kShutdown);
    agent.read_rest();
    EXPECT_EQ(agent.wait(), 0);
    EXPECT_FALSE(contains(agent.log(), "Timeout reached")) << agent.log();
}

TEST(AgentProgram, ALastLineWithoutLineFeedIsStillACommand) {
    agent_t agent;
    agent.start_session();
    std::string shutdown = kShutdown;
    shutdown.pop_back();
    agent.send(shutdown);
    agent.close_input();
    EXPECT_EQ(agent.read_rest(), "Invoke\n" + std::string(kSucceeded) + "\n<MTLCommandArgs />\n");
    EXPECT_EQ(agent.wait(), 0);
}

TEST(AgentProgram, HelpAndVersionExitWithOneAndNoPidLine) {
    struct Case {
        const char* option;
        std::string output_part;
    };
    const Case cases[] = {
        {"--help", "Options:\n  -h [ --help ]"},
        {"--help", "--idleTimeout arg (=180)"},
        {"-v", "1.0.0.0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        agent_t agent({c.option});
        const std::string output = agent.read_rest();
        EXPECT_EQ(agent.wait(), 1);
        EXPECT_TRUE(contains(output, c.output_part)) << output;
        EXPECT_FALSE(contains(output, "PID:")) << output;
    }
}

TEST(AgentProgram, AnUnknownOptionExitsWithOneBeforeAnyLog) {
    agent_t agent({"--bogus"});
    EXPECT_EQ(agent.read_rest(), "");
    EXPECT_EQ(agent.wait(), 1);
    EXPECT_EQ(agent.error_output(), "unrecognised option '--bogus'\n");
    struct stat status {};
    EXPECT_NE(::stat(agent.log_path().c_str(), &status), 0);
}

TEST(AgentProgram, ALogPathInDoubleQuotesNamesTheSameFile) {
    const test_support::temp_folder_t folder("kavor agent quoted");
    const std::string path = folder.path() + "/quoted.log";
    agent_t agent({"--log", "\"" + path + "\"", "--config", folder.path() + "/missing.conf"}, false);
    agent.start_session();
    agent.send(kShutdown);
    agent.read_rest();
    EXPECT_EQ(agent.wait(), 0);
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
}

}  // namespace
