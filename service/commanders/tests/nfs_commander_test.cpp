// The NFS commander against the scripted agent: what it sends for each method and how it reads
// the replies. The end-to-end run against the real NFS agent comes with that agent.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/text/date_time.h"
#include "mtl/mtl_command_args.h"
#include "mtl/mtl_feature_set.h"
#include "nfs_model/nfs_model_args.h"
#include "service/commanders/nfs_commander.h"
#include "service/commanders/tests/commander_test_support.h"
#include "service/commanders/tests/scripted_agent.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using commanders::CAgentCommon;
using commanders::nfs::CNfsCommander;
using test_support::args_line;
using test_support::parse_args;
using test_support::quick_timing;
using test_support::scripted_agent_t;
using test_support::what_of;
using strings_t = std::vector<std::string>;

// Compared as exact text: an opening and a closing tag, not the short form "<MTLCommandArgs />",
// which would parse to the same empty set but fail these comparisons.
const std::string kFixed = "<MTLCommandArgs></MTLCommandArgs>";

// The command line as the agent records it. CommandElementLine returns the line with its line end,
// and the agent strips that when reading, so the last character is cut off here before comparing.
std::string element(const std::string& method) {
    const std::string line = CAgentCommon::CommandElementLine("nfs", method);
    return line.substr(0, line.size() - 1);
}

// The script of an agent that answers one command with `reply` (an "ok ..." or "fail ...") and
// then serves until "Exit".
strings_t one_reply(const std::string& reply) {
    // "read 2" takes the command line and the argument line that make up one command. No "prompt"
    // follows the reply, because "serve" starts by writing one itself; a second prompt would put
    // the agent and the commander out of step.
    return {"pid", "prompt", "read 2", reply, "serve"};
}

TEST(NfsCommander, CreatingAndDestroyingSendsOnlyExit) {
    scripted_agent_t agent({"pid", "serve"});
    { CNfsCommander nfs(agent.path(), quick_timing()); }
    // The block above has ended the commander, so its "Exit" is already in the record. Calling
    // reads() while the commander lives would show only the commands sent so far.
    EXPECT_EQ(agent.reads(), (strings_t{element("Exit"), kFixed}));
    EXPECT_EQ(agent.arguments().at(1), "/var/log/KavorBackup/KavorNfsAgent.log");
}

TEST(NfsCommander, MethodsWithoutArgumentsSendTheFixedArgumentsLine) {
    scripted_agent_t agent({"pid", "serve"});
    {
        CNfsCommander nfs(agent.path(), quick_timing());
        nfs.ExportAll();
        nfs.UnexportAll();
        nfs.StartNfsServer();
        nfs.StopNfsServer();
        nfs.RestartNfsServer();
    }
    // Each command leaves two lines in the record, so five calls and the closing "Exit" make
    // twelve. Comparing the whole list also shows that nothing else is sent between them.
    EXPECT_EQ(agent.reads(), (strings_t{element("ExportAll"), kFixed, element("UnexportAll"), kFixed,
                                        element("StartNfsServer"), kFixed, element("StopNfsServer"), kFixed,
                                        element("RestartNfsServer"), kFixed, element("Exit"), kFixed}));
}

TEST(NfsCommander, ExportDirSendsThePathAndEveryClientWithEmptyOptions) {
    scripted_agent_t agent({"pid", "serve"});
    {
        CNfsCommander nfs(agent.path(), quick_timing());
        nfs.ExportDir("/tank/a share", {{"10.0.0.5", commanders::nfs::GetDefaultNfsClientOptions()},
                                        {"*.example.com", commanders::nfs::GetDefaultNfsClientOptions()}});
        nfs.UnexportDir("/tank/a share");
        nfs.RemoveClientEntry("/tank/a share", "10.0.0.5");
    }
    const strings_t reads = agent.reads();
    // Three calls and "Exit" at two lines each give 8. The command of call n, counted from 0, is
    // at index 2n and its arguments are at 2n + 1, so RemoveClientEntry is found at 4 and 5. The
    // size is asserted first because the indexing below is unchecked.
    ASSERT_EQ(reads.size(), 8u);
    EXPECT_EQ(reads[0], element("ExportDir"));
    const SNfsExportPoint sent = ReadNfsExportPoint(*parse_args(reads[1]));
    EXPECT_EQ(sent, (SNfsExportPoint{"/tank/a share", {{"10.0.0.5", {}}, {"*.example.com", {}}}}));
    EXPECT_EQ(sent.clients[0].client, "10.0.0.5");
    // Looks at the raw arguments and not at the export point read from them: the "options" key has
    // to be sent for a client even when it holds no option.
    EXPECT_TRUE(parse_args(reads[1])->GetMtlArgsArray("clients")->at(0)->Contains("options"));

    EXPECT_EQ(reads[2], element("UnexportDir"));
    // Comparing the full key list shows that "path" is sent and that no client list goes with it.
    EXPECT_EQ(*parse_args(reads[3])->GetKeys(), strings_t{"path"});
    EXPECT_EQ(reads[4], element("RemoveClientEntry"));
    const auto remove = parse_args(reads[5]);
    EXPECT_EQ(remove->GetString("path"), "/tank/a share");
    EXPECT_EQ(remove->GetString("client"), "10.0.0.5");
}

TEST(NfsCommander, ExportDirWithoutEntriesSendsAnEmptyClientsArray) {
    scripted_agent_t agent({"pid", "serve"});
    { CNfsCommander(agent.path(), quick_timing()).ExportDir("/p", {}); }
    // The commander was a temporary and ended with its statement. Index 0 is the ExportDir command
    // line and index 1 its arguments.
    const auto sent = parse_args(agent.reads().at(1));
    // An empty client list must still travel as a typed array, so that the reader finds the key
    // and gets no elements instead of a missing argument.
    EXPECT_EQ(sent->GetType("clients"), mtl::EMtlArgsArray);
    EXPECT_TRUE(sent->GetMtlArgsArray("clients")->empty());
}

TEST(NfsCommander, FailingExportReachesTheCallerWithBothContexts) {
    // The line end inside the exception text is written as an XML character reference. A real one
    // would split the script's directive in two, and an XML parser would turn it into a blank
    // within an attribute.
    scripted_agent_t agent(one_reply("fail Permission denied&#x0A;--tr:Failed to export NFS share."));
    CNfsCommander nfs(agent.path(), quick_timing());
    // The text grows from the inside out: the commander puts "Command failed due to: " before the
    // agent's text, which already carries one "--tr:" context, and then appends its own context as
    // the last line.
    EXPECT_EQ(what_of([&] {
                  nfs.ExportDir("/p", {{"h1", {}}});
              }),
              "Command failed due to: Permission denied\n--tr:Failed to export NFS share.\n"
              "--tr:Failed to export directory");
    EXPECT_NO_THROW(nfs.ExportAll());  // still usable
}

TEST(NfsCommander, ReadsStatusExportsAndStatistics) {
    SNfsExportPoint first{"/tank/one", {{"h1", {{"rw", ""}, {"sync", ""}}}, {"h2", {}}}};
    SNfsExportPoint second{"/tank/two", {}};
    auto status = mtl::CMTLCommandArgs::Create();
    status->SetString("status", "Stoped");
    // The script answers by position and does not look at the method, so the three calls below
    // must be made in the order of the replies: status, exports, statistics. The final "serve" is
    // there for the "Exit" of the commander's end.
    scripted_agent_t agent({"pid", "prompt", "read 2", "ok " + args_line(*status), "prompt", "read 2",
                            "ok " + args_line(*WriteNfsExportPoints({first, second})), "prompt", "read 2",
                            "ok " + args_line(*WriteNfsStatistics({{"10.0.0.2", 3}, {"10.0.0.1", 1}})),
                            "serve"});
    CNfsCommander nfs(agent.path(), quick_timing());
    // The status is handed on as the text the agent sent, with no conversion, so this spelling has
    // to match the reply letter for letter.
    EXPECT_EQ(nfs.GetNfsServerStatus(), "Stoped");
    const nfs_export_points_t points = nfs.ListExports();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0], first);
    EXPECT_EQ(points[1], second);
    util::CDateTime since;
    util::CDateTime until;
    // Only the names of the clients reach the caller, in ascending order; the counts 3 and 1 from
    // the reply are dropped.
    EXPECT_EQ(nfs.GetExportStatistics(since, until), (strings_t{"10.0.0.1", "10.0.0.2"}));
    // The statistics call is the third command, so its lines are at 4 and 5, and 5 holds the
    // arguments.
    const auto sent = parse_args(agent.reads().at(5));
    EXPECT_EQ(sent->GetType("since"), mtl::EDateTime);
    EXPECT_EQ(sent->GetType("until"), mtl::EDateTime);
}

TEST(NfsCommander, StatisticsForAQuietPeriodAreEmpty) {
    scripted_agent_t agent(one_reply("ok " + args_line(*WriteNfsStatistics({}))));
    CNfsCommander nfs(agent.path(), quick_timing());
    EXPECT_TRUE(nfs.GetExportStatistics(util::CDateTime(), util::CDateTime()).empty());
}

TEST(NfsCommander, StatisticsCountBeyondTheSentClientsFails) {
    auto reply = WriteNfsStatistics({{"10.0.0.1", 1}});
    // The reply now announces 2 clients but carries one. The getter has to fail on this instead of
    // returning the shorter list as if it were complete.
    reply->SetUInt64("clientsCount", 2);
    scripted_agent_t agent(one_reply("ok " + args_line(*reply)));
    CNfsCommander nfs(agent.path(), quick_timing());
    const std::string text = what_of([&] { nfs.GetExportStatistics(util::CDateTime(), util::CDateTime()); });
    EXPECT_NE(text.find("--tr:Failed to get NFS clients statistics."), std::string::npos) << text;
}

TEST(NfsCommander, ReplyWithoutItsKeyFailsInTheGetter) {
    // "ok" without arguments is answered with a true result and an empty argument set. The command
    // itself therefore succeeds, and the failure arises only when 'status' is looked up, which is
    // why the text has no "Command failed due to: ".
    scripted_agent_t agent(one_reply("ok"));
    CNfsCommander nfs(agent.path(), quick_timing());
    EXPECT_EQ(what_of([&] { nfs.GetNfsServerStatus(); }),
              "Agent: Argument 'status' does not exist\n--tr:Failed to get NFS server status");
}

TEST(NfsCommander, AgentGoneBeforeExitIsLoggedAndStillReleased) {
    // The agent prompts, so the commander can be created, and then ends without reading anything.
    // The failure thus falls into the commander's end, which must log it and not let it out as an
    // exception.
    scripted_agent_t agent({"pid", "prompt", "exit 0"});
    test_support::log_capture_t capture;
    { CNfsCommander nfs(agent.path(), quick_timing()); }
    const std::string log = capture.bodies();
    EXPECT_NE(log.find("NFS agent shutdown failed due to"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed to send exit"), std::string::npos) << log;
}

TEST(NfsCommander, OutOfStepCommanderEndsItsAgentWithoutExit) {
    // "Hello" stands where "Invoke" is expected, and "more" is left over in the pipe. "hang" keeps
    // the agent alive, so it can go away here only by being ended.
    scripted_agent_t agent({"pid", "prompt", "read 2", "say Hello", "say more", "hang"});
    test_support::log_capture_t capture;
    {
        CNfsCommander nfs(agent.path(), quick_timing());
        EXPECT_EQ(what_of([&] { nfs.ExportAll(); }), "Unexpected command: Hello\n--tr:Failed to export all");
    }
    // No "Exit" follows: once a reply could not be understood, later output cannot be matched to a
    // command, so the agent is killed instead of being asked to end.
    EXPECT_EQ(agent.reads(), (strings_t{element("ExportAll"), kFixed}));
    EXPECT_NE(capture.bodies().find("Killing Agent."), std::string::npos);
}

TEST(NfsCommander, AgentThatIgnoresExitIsKilledAfterTheLimit) {
    // It answers "Exit" and prompts again as if nothing had happened.
    scripted_agent_t agent({"pid", "prompt", "read 2", "ok", "prompt", "hang"});
    test_support::log_capture_t capture;
    commanders::agent_timing_t timing = quick_timing();
    // Keeps the test to about a second; the limit also appears in the expected text as "1
    // seconds".
    timing.exit_wait.limit_seconds = 1;
    { CNfsCommander nfs(agent.path(), timing); }
    const std::string log = capture.bodies();
    const size_t timed_out = log.find("Agent shutdown timed out: 1 seconds have passed");
    ASSERT_NE(timed_out, std::string::npos) << log;
    // The search starts at the timeout message, so it succeeds only if the kill was logged after
    // the wait had run out.
    EXPECT_NE(log.find("Killing Agent.", timed_out), std::string::npos) << log;
    // "Exit" was answered with a true result, so sending it did not fail; only the wait for the
    // process's end did.
    EXPECT_EQ(log.find("NFS agent shutdown failed"), std::string::npos) << log;
}

}  // namespace
