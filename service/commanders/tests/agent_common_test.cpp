// The service's side of the agent line protocol against a scripted agent program, a real child
// process that plays exactly the replies a test needs (scripted_agent.h).
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/streams/line_io.h"
#include "service/commanders/agent_common.h"
#include "service/commanders/reply_watchdog.h"
#include "service/commanders/tests/commander_test_support.h"
#include "service/commanders/tests/scripted_agent.h"
#include "service/config/service_config.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using commanders::CAgentCommon;
using test_support::quick_timing;
using test_support::scripted_agent_t;
using test_support::what_of;
using strings_t = std::vector<std::string>;

const std::string kEcho = CAgentCommon::CommandElementLine("zfs", "Echo");
const std::string kEchoArgs =
    "<MTLCommandArgs><Item key=\"a\" type=\"EString\" value=\"1\" /></MTLCommandArgs>\n";

std::unique_ptr<CAgentCommon> start(const scripted_agent_t& agent,
                                    const commanders::agent_timing_t& timing = quick_timing()) {
    return std::make_unique<CAgentCommon>(agent.path(), "KavorZfsAgent.log", "ZfsAgent", "zfs", timing);
}

// Asks a serving scripted agent to end, as the commanders do before they let it go.
void send_exit(CAgentCommon& common) {
    common.ExecuteCommand(
        {CAgentCommon::CommandElementLine("zfs", "Exit"), CAgentCommon::kFixedArgumentsLine});
}

// A line as the record shows it: without its line end.
std::string bare(const std::string& line) {
    return line.substr(0, line.size() - 1);
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(ReplyWatchdog, RunsTheExpiryOnlyForAWatchWhoseDeadlinePassed) {
    std::mutex mutex;
    std::condition_variable fired;
    int expiries = 0;
    commanders::detail::reply_watchdog_t watchdog([&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++expiries;
        fired.notify_all();
    });
    watchdog.arm(std::chrono::hours(1));
    EXPECT_FALSE(watchdog.disarm());
    watchdog.arm(std::chrono::milliseconds(1));
    {
        std::unique_lock<std::mutex> lock(mutex);
        fired.wait(lock, [&] { return expiries > 0; });
    }
    EXPECT_TRUE(watchdog.disarm());
    // Re-armed at once: the new watch has its own deadline.
    watchdog.arm(std::chrono::hours(1));
    EXPECT_FALSE(watchdog.disarm());
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(expiries, 1);
}

TEST(AgentArguments, FollowTheServiceConfiguration) {
    test_support::temp_folder_t folder("kavor config");
    struct case_t {
        const char* name;
        const char* file;
        strings_t expected;
    };
    const case_t cases[] = {
        {"defaults",
         "",
         {"--log", "/var/log/KavorBackup/KavorZfsAgent.log", "--logMaxSize", "15728640", "--logMaxAgesNum",
          "10", "--cryptoProviderDir", "", "--cryptoProviderConfig", "", "--fipsMode"}},
        {"FIPS off",
         "FipsMode = no\n",
         {"--log", "/var/log/KavorBackup/KavorZfsAgent.log", "--logMaxSize", "15728640", "--logMaxAgesNum",
          "10", "--cryptoProviderDir", "", "--cryptoProviderConfig", ""}},
        {"base path ending in a slash, other sizes and providers",
         "BaseLogPath = /x/\nMaxLogSize = 99\nMaxLogCount = 2\nCryptoProviderDir = /p d\n"
         "CryptoProviderConfig = /p/c.cnf\n",
         {"--log", "/x//KavorZfsAgent.log", "--logMaxSize", "99", "--logMaxAgesNum", "2",
          "--cryptoProviderDir", "/p d", "--cryptoProviderConfig", "/p/c.cnf", "--fipsMode"}},
        // A negative count keeps the setting's default: the agents get that.
        {"a negative log count",
         "MaxLogCount = -2\n",
         {"--log", "/var/log/KavorBackup/KavorZfsAgent.log", "--logMaxSize", "15728640", "--logMaxAgesNum",
          "10", "--cryptoProviderDir", "", "--cryptoProviderConfig", "", "--fipsMode"}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.path() + "/" + c.name;
        std::ofstream(path) << c.file;
        CServiceConfig config;
        config.Load(path);
        EXPECT_EQ(CAgentCommon::BuildAgentArguments(config, "KavorZfsAgent.log"), c.expected);
    }
}

TEST(AgentCommon, StartsTheAgentWithTheDefaultArgumentVector) {
    // This executable never loads a configuration: the process-wide one holds the defaults.
    scripted_agent_t agent({"pid", "serve"});
    send_exit(*start(agent));
    EXPECT_EQ(agent.arguments(), (strings_t{"--log", "/var/log/KavorBackup/KavorZfsAgent.log", "--logMaxSize",
                                            "15728640", "--logMaxAgesNum", "10", "--cryptoProviderDir", "",
                                            "--cryptoProviderConfig", "", "--fipsMode"}));
}

TEST(AgentCommon, OneExchangeWritesTwoLinesAndReadsUpToTheNextPrompt) {
    // Stray output before the prompt, empty lines and "\r\n" line ends are all taken in stride.
    scripted_agent_t agent(
        {"pid", "say starting...", "say ", "say >\\r", "read 2",
         "say In\\rvoke\\r",  // a "\r" inside a line is dropped too
         "say <MTLCommandResult result=\"true\" exception=\"\" />",
         "say <MTLCommandArgs><Item key=\"b\" type=\"EUInt64\" value=\"7\" /></MTLCommandArgs>", "say noise",
         "serve"});
    test_support::log_capture_t capture;
    auto common = start(agent);
    const auto out = common->ExecuteCommand({kEcho, kEchoArgs});
    EXPECT_EQ(out->GetUInt64("b"), 7u);
    EXPECT_EQ(agent.reads(), (strings_t{bare(kEcho), bare(kEchoArgs)}));
    EXPECT_FALSE(common->IsOutOfStep());

    // The next exchange starts right after the prompt the drain consumed.
    EXPECT_TRUE(common->ExecuteCommand({kEcho, kEchoArgs})->GetKeys()->empty());
    send_exit(*common);
    const std::string log = capture.bodies();
    EXPECT_TRUE(contains(log, "[recv] PID: " + std::to_string(common->GetProcess()->GetPid()) + "\n"));
    EXPECT_TRUE(contains(log, "[recv] starting...\n"));
    EXPECT_TRUE(contains(log, "[recv] noise\n"));
    EXPECT_TRUE(contains(log, "ZfsAgent agent started: " + std::to_string(common->GetProcess()->GetPid())));
    EXPECT_TRUE(
        contains(log, "Write 2 lines to agent " + std::to_string(common->GetProcess()->GetPid()) + " stdin"));
    EXPECT_TRUE(contains(log, "[send] " + bare(kEcho) + "\n"));
}

// `text` as a "raw" directive of the scripted agent writes it.
std::string raw_directive(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        escaped += c == '\n' ? std::string("\\n") : c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    return "raw " + escaped;
}

TEST(AgentCommon, ReadsAnAnswerInManySmallWritesAndTwoAnswersInOne) {
    // An answer and the prompt after it.
    const auto answer = [](const std::string& value) {
        return "Invoke\r\n<MTLCommandResult result=\"true\" exception=\"\" />\n<MTLCommandArgs><Item "
               "key=\"b\" "
               "type=\"EString\" value=\"" +
               value + "\" /></MTLCommandArgs>\n>\n";
    };
    strings_t script{"pid", "prompt", "read 2"};
    // The first answer a few bytes a write.
    const std::string first = answer("in pieces");
    for (size_t at = 0; at < first.size(); at += 7) {
        script.push_back(raw_directive(first.substr(at, 7)));
        script.push_back("sleep 1");
    }
    // The next two in one write, before the third command has been read; "serve" prompts for the
    // fourth.
    script.push_back("read 2");
    const std::string third = answer("third");
    script.push_back(raw_directive(answer("second") + third.substr(0, third.size() - 2)));
    script.push_back("read 2");
    script.push_back("serve");
    scripted_agent_t agent(script);
    auto common = start(agent);
    EXPECT_EQ(common->ExecuteCommand({kEcho, kEchoArgs})->GetString("b"), "in pieces");
    EXPECT_EQ(common->ExecuteCommand({kEcho, kEchoArgs})->GetString("b"), "second");
    EXPECT_EQ(common->ExecuteCommand({kEcho, kEchoArgs})->GetString("b"), "third");
    EXPECT_FALSE(common->IsOutOfStep());
    send_exit(*common);
    common.reset();
    EXPECT_EQ(agent.reads().size(), 8u);
}

TEST(AgentCommon, FailedResultIsDrainedSoTheNextCommandWorks) {
    scripted_agent_t agent(
        {"pid", "prompt", "read 2", "fail No such dataset: tank/x", "say trailing", "serve"});
    auto common = start(agent);
    EXPECT_EQ(what_of([&] {
                  common->ExecuteCommand({kEcho, kEchoArgs});
              }),
              "Command failed due to: No such dataset: tank/x");
    EXPECT_FALSE(common->IsOutOfStep());
    EXPECT_NO_THROW(common->ExecuteCommand({kEcho, kEchoArgs}));
    send_exit(*common);
}

TEST(AgentCommon, MalformedOutArgumentsLeaveTheExchangeInStep) {
    scripted_agent_t agent({"pid", "prompt", "read 2", "ok <Other/>", "serve"});
    auto common = start(agent);
    EXPECT_EQ(what_of([&] {
                  common->ExecuteCommand({kEcho, kEchoArgs});
              }),
              "Agent: Failed to parse MTL command arguments: Root node 'MTLCommandArgs' is not found");
    EXPECT_NO_THROW(common->ExecuteCommand({kEcho, kEchoArgs}));
    send_exit(*common);
}

TEST(AgentCommon, BrokenRepliesFailAndPutTheExchangeOutOfStep) {
    struct case_t {
        const char* name;
        strings_t reply;
        std::string text;
    };
    const case_t cases[] = {
        {"first line not Invoke",
         {"say Hello", "say <MTLCommandResult result=\"true\" exception=\"\" />", "say <MTLCommandArgs />"},
         "Unexpected command: Hello"},
        {"result without exception",
         {"say Invoke", "say <MTLCommandResult result=\"true\" />", "say <MTLCommandArgs />"},
         "Attribute value is not specified. Attribute: [exception]."},
        {"result neither true nor false",
         {"say Invoke", "say <MTLCommandResult result=\"yes\" exception=\"\" />", "say <MTLCommandArgs />"},
         "Value of the XML attribute 'result' is not defined."},
        {"no result element",
         {"say Invoke", "say <Result result=\"true\" exception=\"\" />", "say <MTLCommandArgs />"},
         "There is no node with the specified name: [MTLCommandResult]."},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        strings_t script{"pid", "prompt", "read 2"};
        script.insert(script.end(), c.reply.begin(), c.reply.end());
        script.push_back("serve");
        scripted_agent_t agent(script);
        auto common = start(agent);
        EXPECT_EQ(what_of([&] { common->ExecuteCommand({kEcho, kEchoArgs}); }), c.text);
        EXPECT_TRUE(common->IsOutOfStep());
        // The rest of the broken reply is still in the pipe: nothing more may be sent.
        const std::string again = what_of([&] { common->ExecuteCommand({kEcho, kEchoArgs}); });
        EXPECT_EQ(again,
                  "Agent ZfsAgent (PID " + std::to_string(common->GetProcess()->GetPid()) +
                      ") is out of step with the line protocol after an earlier failure; the command was "
                      "not sent");
        common->GetProcess()->Kill();
        common.reset();
        EXPECT_EQ(agent.reads().size(), 2u);
    }
}

// The pipe's own text says only that it broke: the agent's end is named as well, in the failure
// and in the later commands' refusal, as a failed start names it.
TEST(AgentCommon, AgentThatEndsMidReplyFailsTheCommandNamingItsEnd) {
    struct case_t {
        const char* name;
        strings_t reply;
        const char* text;
        const char* end;
    };
    const case_t cases[] = {
        {"nothing", {}, "Couldn't read agent command from pipe", "exit code 0"},
        {"only Invoke", {"say Invoke"}, "Couldn't read agent command result from pipe", "exit code 0"},
        // A wrong first line is reported only once the second has been read.
        {"only a wrong first line",
         {"say Hello"},
         "Couldn't read agent command result from pipe",
         "exit code 0"},
        {"no arguments line",
         {"say Invoke", "say <MTLCommandResult result=\"true\" exception=\"\" />"},
         "Couldn't read command arguments from pipe",
         "exit code 0"},
        {"killed", {"say Invoke", "signal 9"}, "Couldn't read agent command result from pipe", "signal 9"},
        {"terminated", {"signal 15"}, "Couldn't read agent command from pipe", "signal 15"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        strings_t script{"pid", "prompt", "read 2"};
        script.insert(script.end(), c.reply.begin(), c.reply.end());
        script.push_back("exit 0");
        scripted_agent_t agent(script);
        auto common = start(agent);
        test_support::log_capture_t capture;
        const std::string agent_name =
            "Agent ZfsAgent (PID " + std::to_string(common->GetProcess()->GetPid()) + ")";
        const std::string ended = agent_name + " ended during the command (" + c.end + ")";
        EXPECT_EQ(what_of([&] {
                      common->ExecuteCommand({kEcho, kEchoArgs});
                  }),
                  std::string(c.text) + "\n" + ended);
        EXPECT_NE(capture.bodies().find("ERR |" + ended + "\n"), std::string::npos) << capture.bodies();
        EXPECT_EQ(what_of([&] {
                      common->ExecuteCommand({kEcho, kEchoArgs});
                  }),
                  agent_name + " has ended (" + c.end + "); the command was not sent");
    }
}

TEST(AgentCommon, AgentEndingBeforeItsPromptFailsItsStartRatherThanTheFirstCommand) {
    scripted_agent_t agent({"pid", "exit 0"});
    EXPECT_EQ(what_of([&] { start(agent); }),
              "Agent [" + agent.path() +
                  "] ended before it was ready (exit code 0): nothing on its standard error" +
                  "\nFailed to start '" + agent.path() + "' executable.\nFailed to create '" + agent.path() +
                  "' agent.");
}

TEST(AgentCommon, PingPrecedesTheFirstCommandOnceTheIntervalHasPassed) {
    scripted_agent_t agent({"pid", "serve"});
    auto now = std::chrono::steady_clock::now();
    commanders::agent_timing_t timing = quick_timing();
    timing.ping_interval = std::chrono::seconds(1);
    timing.clock = [&now] { return now; };
    auto common = start(agent, timing);
    common->ExecuteCommand({kEcho, kEchoArgs});  // within the interval: no Ping
    now += std::chrono::milliseconds(1500);
    common->ExecuteCommand({kEcho, kEchoArgs});
    common->ExecuteCommand({kEcho, kEchoArgs});  // the Ping has just re-armed the agent
    send_exit(*common);
    common.reset();
    const std::string ping = bare(CAgentCommon::CommandElementLine("zfs", "Ping"));
    EXPECT_EQ(agent.reads(),
              (strings_t{bare(kEcho), bare(kEchoArgs), ping, "<MTLCommandArgs></MTLCommandArgs>", bare(kEcho),
                         bare(kEchoArgs), bare(kEcho), bare(kEchoArgs),
                         bare(CAgentCommon::CommandElementLine("zfs", "Exit")),
                         "<MTLCommandArgs></MTLCommandArgs>"}));
}

TEST(AgentProcess, MissingExecutableFailsWithThreeMessageLines) {
    test_support::temp_folder_t folder("kavor no agent");
    const std::string path = folder.path() + "/kavorzfsagent";
    EXPECT_EQ(what_of([&] { util::CAgentProcess process(path, {}); }),
              "Executable file [" + path + "] was not found.\nFailed to start '" + path +
                  "' executable.\nFailed to create '" + path + "' agent.");
}

TEST(AgentProcess, NonZeroExitCodeIsKeptAndLogged) {
    scripted_agent_t agent({"pid", "prompt", "read 2", "exit 3"});
    test_support::log_capture_t capture;
    util::CAgentProcess::SExitWait wait;
    wait.poll_ms = 10;
    auto process = std::make_shared<util::CAgentProcess>(agent.path(), strings_t{}, wait);
    const pid_t pid = process->GetPid();
    const std::string lines = kEcho + kEchoArgs;
    io::write_block(*process->GetIoDev(), lines.data(), lines.size());
    EXPECT_TRUE(process->WaitForExit());
    EXPECT_EQ(process->GetExitCode(), 3);
    EXPECT_FALSE(process->IsRunning());
    process.reset();  // collected already: nothing to signal
    EXPECT_TRUE(
        contains(capture.bodies(), "Exit code updated for '" + std::to_string(pid) + "' updated: 3\n"));
    EXPECT_FALSE(contains(capture.bodies(), "Killing Agent."));
}

TEST(AgentProcess, ExitWithZeroLeavesTheCodeAtZero) {
    scripted_agent_t agent({"pid", "prompt", "exit 0"});
    test_support::log_capture_t capture;
    util::CAgentProcess::SExitWait wait;
    wait.poll_ms = 20;
    util::CAgentProcess process(agent.path(), {}, wait);
    process.Shutdown();
    EXPECT_EQ(process.GetExitCode(), 0);
    EXPECT_FALSE(contains(capture.bodies(), "Exit code updated"));
}

TEST(AgentProcess, AgentThatKeepsRunningIsKilledAfterTheLimit) {
    scripted_agent_t agent({"pid", "prompt", "hang"});
    test_support::log_capture_t capture;
    util::CAgentProcess::SExitWait wait;
    wait.limit_seconds = 1;
    wait.poll_ms = 50;
    util::CAgentProcess process(agent.path(), {}, wait);
    process.Shutdown();
    EXPECT_FALSE(process.IsRunning());
    const std::string log = capture.bodies();
    const size_t timed_out = log.find("Agent shutdown timed out: 1 seconds have passed");
    ASSERT_NE(timed_out, std::string::npos) << log;
    EXPECT_NE(log.find("Killing Agent.", timed_out), std::string::npos);
}

TEST(AgentProcess, StandardErrorIsReadIntoTheLogAndNeverBlocksTheAgent) {
    // Far more than a pipe holds, written before the prompt.
    strings_t script{"pid"};
    for (int i = 0; i < 2000; ++i) {
        script.push_back("err complaint number " + std::to_string(i) + " with some padding to fill the pipe");
    }
    script.push_back("serve");
    scripted_agent_t agent(script);
    test_support::log_capture_t capture;
    {
        auto common = start(agent);
        common->ExecuteCommand({kEcho, kEchoArgs});
        send_exit(*common);
    }
    EXPECT_TRUE(contains(capture.bodies(), "] complaint number 1999 with some padding to fill the pipe\n"));
}

}  // namespace
