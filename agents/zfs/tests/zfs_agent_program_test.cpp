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

const char kUnknownId[] = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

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

TEST(ZfsAgentProgram, AnswersUnknownSessionsWithoutContextOrWarning) {
    zfs_agent_child_t agent;
    agent.start_session();
    const auto id = args_builder_t().str("sessionId", kUnknownId);
    const std::vector<std::string> not_found{"Invoke",
                                             "<MTLCommandResult result=\"false\" exception=\"Not found\" />"};
    EXPECT_EQ(agent.call("StopSession", id).lines, not_found);
    EXPECT_EQ(agent.call("GetSnapshotSendingStatistics", id).lines, not_found);
    const std::vector<std::string> no_keys{"Invoke", "<MTLCommandResult result=\"true\" exception=\"\" />",
                                           "<MTLCommandArgs />"};
    EXPECT_EQ(agent.call("FindSession", id).lines, no_keys);
    // Braces are accepted; a shorter text is no id.
    EXPECT_EQ(
        agent.call("FindSession", args_builder_t().str("sessionId", std::string("{") + kUnknownId + "}"))
            .lines,
        no_keys);
    const auto shorter =
        agent.call("FindSession", args_builder_t().str("sessionId", std::string(kUnknownId, 35)));
    ASSERT_TRUE(shorter.result->IsFailed());
    EXPECT_TRUE(contains(shorter.result->GetException(), "Failed to find session."))
        << shorter.result->GetException();
    EXPECT_EQ(
        agent.call("ListSessions").lines,
        (std::vector<std::string>{"Invoke", "<MTLCommandResult result=\"true\" exception=\"\" />",
                                  "<MTLCommandArgs><Item key=\"sessions\" type=\"EMtlArgsArray\" value=\"\" "
                                  "/></MTLCommandArgs>"}));
    agent.exit();
    const std::string log = agent.log();
    EXPECT_FALSE(contains(log, "[zfs.StopSession]")) << log;
    EXPECT_FALSE(contains(log, "[zfs.GetSnapshotSendingStatistics]")) << log;
    EXPECT_TRUE(contains(log, "zfsagent | WARN|Failed to execute command [zfs.FindSession]\n")) << log;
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
        {"TransferSnapshot", args_builder_t().str("baseSourceSnapshotName", "s"),
         "Agent: Argument 'sourceDatasetName' does not exist\n--tr:Failed to transfer ZFS snapshot."},
        {"TransferSnapshot",
         args_builder_t()
             .str("sourceDatasetName", "p/a")
             .str("baseSourceSnapshotName", "s1")
             .str("incrementalSourceSnapshotName", "s2")
             .str("targetDatasetName", "p/b")
             .boolean("dryRun", true),
         "Method CZfsSnapshot::Transfer is deprecated. Use CZfsSnapshot::SendSnapshot is not implemented.\n"
         "--tr:Failed to transfer ZFS base snapshot [s1], incremental snapshot [s2] from the dataset [p/a] "
         "to "
         "the dataset [p/b].\n--tr:Failed to transfer ZFS snapshot."},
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
