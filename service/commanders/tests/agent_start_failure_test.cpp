// An agent that cannot be executed, or that ends before its first prompt, fails the start with
// its own words: the program's path and what its standard error said, not the broken pipe that
// the first command would meet.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/commanders/agent_common.h"
#include "service/commanders/tests/commander_test_support.h"
#include "service/commanders/tests/scripted_agent.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using test_support::scripted_agent_t;
using test_support::what_of;

TEST(AgentStart, AnAgentThatEndsBeforeItsPromptFailsTheStartNamingItsPathAndWhy) {
    struct case_t {
        const char* name;
        std::vector<std::string> script;
        mode_t mode;  // of the agent's program
        std::string why;
    };
    // The start's message lines, as every start failure carries them.
    const auto start_lines = [](const std::string& path) {
        return "\nFailed to start '" + path + "' executable.\nFailed to create '" + path + "' agent.";
    };
    const case_t cases[] = {
        // Root may execute no file without an execute bit either.
        {"not executable",
         {"pid", "serve"},
         0600,
         "(exit code 13): Failed to execute [%p] in child process "
         "(errno: 13): Permission denied."},
        {"ends at its own start",
         {"err cannot open the log file", "err giving up", "exit 3"},
         0700,
         "(exit code 3): cannot open the log file / giving up"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        scripted_agent_t agent(c.script);
        ASSERT_EQ(::chmod(agent.path().c_str(), c.mode), 0);
        std::string why = c.why;
        const std::string::size_type at = why.find("%p");
        if (at != std::string::npos) {
            why.replace(at, 2, agent.path());
        }
        test_support::log_capture_t capture;
        EXPECT_EQ(
            what_of([&] {
                commanders::CAgentCommon common(agent.path(), "KavorZfsAgent.log", "ZfsAgent", "zfs",
                                                test_support::quick_timing());
            }),
            "Agent [" + agent.path() + "] ended before it was ready " + why + start_lines(agent.path()));
        EXPECT_EQ(capture.bodies().find("agent started"), std::string::npos) << capture.bodies();
    }
}

}  // namespace
