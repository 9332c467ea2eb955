// kavorzfsagent as a real child on the line protocol: the answers that need no pool - names of
// classes and methods, argument errors, unknown sessions, the deprecated transfer, "Exit" - and
// a start-up without libzfs.
#include <string>

#include <gtest/gtest.h>

#include "agents/zfs/tests/zfs_agent_child.h"

namespace {

using test_support::args_builder_t;
using test_support::contains;
using test_support::zfs_agent_child_t;

TEST(ZfsAgentProgram, RoutesClassesAndMethodsIgnoringCase) {
    zfs_agent_child_t agent;
    agent.start_session();
    // "Ping" of class "zfs" belongs to the framework, "Shutdown" only to class "agent".
    EXPECT_EQ(agent.call("ping", args_builder_t(), "ZFS").lines,
              (std::vector<std::string>{"Invoke", "<MTLCommandResult result=\"true\" exception=\"\" />",
                                        "<MTLCommandArgs />"}));
    struct Case {
        std::string class_name, method, exception, warning;
    };
    const Case cases[] = {
        {"zfs", "Shutdown", "Unsupported command method Shutdown.",
         "Failed to execute command [zfs.Shutdown]"},
        {"agent", "Ping", "Unsupported command class agent.", "Failed to execute command [agent.Ping]"},
        {"nfs", "ListPools", "Unsupported command class nfs.", "Failed to execute command [nfs.ListPools]"},
        {"Zfs", "NoSuchMethod", "Unsupported command method NoSuchMethod.",
         "Failed to execute command [Zfs.NoSuchMethod]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.class_name + "." + c.method);
        const auto answer = agent.call(c.method, args_builder_t(), c.class_name);
        EXPECT_EQ(answer.lines,
                  (std::vector<std::string>{
                      "Invoke", "<MTLCommandResult result=\"false\" exception=\"" + c.exception + "\" />"}));
    }
    agent.exit();
    const std::string log = agent.log();
    for (const Case& c : cases) {
        EXPECT_TRUE(contains(log, "zfsagent | WARN|" + c.warning + "\n")) << log;
    }
}

TEST(ZfsAgentProgram, FailsBadArgumentsWithTheAccessorsTextAndTheMethodsContext) {
    zfs_agent_child_t agent;
    agent.start_session();
    struct Case {
        std::string method;
        args_builder_t args;
        std::string exception;
    };
    const Case cases[] = {
        {"CreatePool",
         args_builder_t().str("poolName", "p").strings("poolDevices", {}).boolean("force", false),
         "Device list is empty.\nFailed to create ZFS pool [p].\n--tr:Failed to create ZFS pool."},
        {"CreatePool", args_builder_t().str("poolName", "p").strings("poolDevices", {"/dev/null"}),
         "Agent: Argument 'force' does not exist\n--tr:Failed to create ZFS pool."},
        {"SetDatasetDeduplication", args_builder_t().str("datasetName", "p/d").str("deduplication", "True"),
         "Agent: Failed to parse boolean value 'True'\n--tr:Failed to set ZFS dataset deduplication."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const auto answer = agent.call(c.method, c.args);
        ASSERT_TRUE(answer.result->IsFailed());
        EXPECT_EQ(answer.result->GetException(), c.exception);
    }
    agent.exit();
}

TEST(ZfsAgentProgram, WithoutLibzfsEndsItsStartUpWithOne) {
    zfs_agent_child_t::options_t options;
    options.with_library = false;
    zfs_agent_child_t agent(options);
    EXPECT_EQ(agent.read_line(), "");
    EXPECT_EQ(agent.wait(), 1);
    EXPECT_TRUE(contains(agent.error_output(), "Failed to create zfs lib instance.")) << agent.error_output();
    EXPECT_TRUE(contains(agent.log(), "Importing ZFS lib [libzfs.so].")) << agent.log();
}

}  // namespace
