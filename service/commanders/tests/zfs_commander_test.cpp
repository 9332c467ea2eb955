// The ZFS commander against the scripted agent: the fixed command lines and argument sets it
// sends, and how it reads the records of the replies. The run against the real ZFS agent on a
// real pool is in zfs_commander_agent_test.cpp.
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "mtl/mtl_command_args.h"
#include "mtl/mtl_feature_set.h"
#include "service/commanders/tests/commander_test_support.h"
#include "service/commanders/tests/scripted_agent.h"
#include "service/commanders/zfs_commander.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using commanders::zfs::CZfsCommander;
using commanders::zfs::EZfsMountpointType;
using commanders::zfs::EZfsSessionStatus;
using test_support::args_line;
using test_support::parse_args;
using test_support::quick_timing;
using test_support::scripted_agent_t;
using test_support::what_of;
using strings_t = std::vector<std::string>;

// An agent that answers the first command with the given out-arguments, then serves until Exit.
strings_t replying(const mtl::CMTLCommandArgs& out) {
    // The arguments follow "ok " on the same line, so args_line has to yield a single line; the
    // script is read line by line and a break would start a new directive.
    return {"pid", "prompt", "read 2", "ok " + args_line(out), "serve"};
}

// A complete dataset record except for "mountpoint". Callers add that key themselves, since its
// presence, its content and its absence are what the tests vary.
mtl::CMTLCommandArgs::ptr_t dataset_args(const std::string& name, bool snapshot) {
    auto args = mtl::CMTLCommandArgs::Create();
    args->SetString("name", name);
    args->SetString("poolName", "tank");
    args->SetBoolean("isSnapshot", snapshot);
    args->SetUInt64("usedSpace", 1024);
    args->SetUInt64("availableSpace", 2048);
    args->SetString("compression", "lz4");
    args->SetBoolean("dedup", false);
    args->SetBoolean("encryption", false);
    args->SetBoolean("isMounted", true);
    return args;
}

// The type is passed on as given, so that a spelling the commander does not know, such as
// "LEGACY", can be put in a reply.
mtl::CMTLCommandArgs::ptr_t mountpoint_args(const std::string& type) {
    auto args = mtl::CMTLCommandArgs::Create();
    args->SetString("type", type);
    args->SetString("path", "/tank/a");
    args->SetStringArray("activeMountpoints", strings_t{"/tank/a", "/mnt/x"});
    return args;
}

TEST(ZfsCommander, SendsFixedCommandLinesAndArgumentSets) {
    // Only ListPools needs a prepared reply, because it looks for "pools" in it. The other calls
    // read nothing back and are content with the empty arguments that "serve" answers.
    scripted_agent_t agent(
        {"pid", "prompt", "read 2",
         "ok <MTLCommandArgs><Item key=\"pools\" type=\"EMtlArgsArray\" value=\"\" /></MTLCommandArgs>",
         "serve"});
    {
        CZfsCommander zfs(agent.path(), quick_timing());
        zfs.ListPools();
        zfs.CreateDataset("tank/a share");
        zfs.UnmountAllDataset();
        zfs.CreatePool("tank", {}, true);
        zfs.MountDataset("tank/a", "/mnt/a", false);
    }
    const strings_t reads = agent.reads();
    // Five calls and "Exit" at two lines each give 12. Commands are at even indexes and their
    // arguments one further, so CreatePool's arguments are at 7 and MountDataset's at 9.
    ASSERT_EQ(reads.size(), 12u);
    EXPECT_EQ(reads[0], "<MTLCommand class=\"zfs\" method=\"ListPools\"></MTLCommand>");
    EXPECT_EQ(reads[1], "<MTLCommandArgs></MTLCommandArgs>");
    EXPECT_EQ(reads[2], "<MTLCommand class=\"zfs\" method=\"CreateDataset\"></MTLCommand>");
    EXPECT_EQ(parse_args(reads[3])->GetString("datasetName"), "tank/a share");
    EXPECT_EQ(reads[4], "<MTLCommand class=\"zfs\" method=\"UnmountAllDataset\"></MTLCommand>");
    // UnmountAllDataset takes no arguments but sends the short form of the empty set, while
    // ListPools and "Exit" send the opening and closing tags. Both are compared as text, so
    // swapping one form for the other shows up here.
    EXPECT_EQ(reads[5], "<MTLCommandArgs />");
    const auto pool = parse_args(reads[7]);
    EXPECT_EQ(pool->GetType("poolDevices"), mtl::EStringArray);
    // The pool was created without devices; the key is still sent, as an empty string array.
    EXPECT_TRUE(pool->GetStringArray("poolDevices")->empty());
    EXPECT_TRUE(pool->GetBoolean("force"));
    const auto mount = parse_args(reads[9]);
    EXPECT_EQ(mount->GetType("permanent"), mtl::EBoolean);
    // The value false is sent explicitly and not left out, and a boolean can also be read back as
    // its text.
    EXPECT_EQ(mount->GetString("permanent"), "false");
    EXPECT_EQ(reads[10], "<MTLCommand class=\"zfs\" method=\"Exit\"></MTLCommand>");
    EXPECT_EQ(reads[11], "<MTLCommandArgs></MTLCommandArgs>");
}

TEST(ZfsCommander, IncrementalSnapshotNameIsSentOnlyWhereTheMethodSaysSo) {
    auto send_reply = mtl::CMTLCommandArgs::Create();
    send_reply->SetString("sessionId", "s-1");
    auto transfer_reply = mtl::CMTLCommandArgs::Create();
    transfer_reply->SetString("EstimatedSize", "4096");
    auto estimate_reply = mtl::CMTLCommandArgs::Create();
    estimate_reply->SetUInt64("estimateBytes", 77);
    // Four prepared replies, played in order whatever method is called. The calls below must keep
    // the order send, transfer, estimate, send, or a getter would look for its key in another
    // method's reply.
    scripted_agent_t agent({"pid", "prompt", "read 2", "ok " + args_line(*send_reply), "prompt", "read 2",
                            "ok " + args_line(*transfer_reply), "prompt", "read 2",
                            "ok " + args_line(*estimate_reply), "prompt", "read 2",
                            "ok " + args_line(*send_reply), "serve"});
    CZfsCommander zfs(agent.path(), quick_timing());
    EXPECT_EQ(zfs.SendSnapshot("tank/a", "tank/b", "s1", "", true), "s-1");
    // The size comes back as text, since "EstimatedSize" is a string in the reply, whereas
    // EstimateSnapshotSending below returns a number from "estimateBytes".
    EXPECT_EQ(zfs.TransferSnapshot("tank/a", "tank/b", "s1", "", false), "4096");
    EXPECT_EQ(zfs.EstimateSnapshotSending("tank/a", "s1", ""), 77u);
    EXPECT_EQ(zfs.SendSnapshot("tank/a", "tank/b", "s1", "s2", false), "s-1");
    // The commander is still alive, so there are eight lines and no "Exit". They can be relied on
    // already, because the agent writes each line to its record before it answers.
    const strings_t reads = agent.reads();
    const auto send = parse_args(reads[1]);
    // The list of keys is compared in full, which shows that an empty incremental name is left out
    // and not sent empty.
    EXPECT_EQ(*send->GetKeys(),
              (strings_t{"baseSourceSnapshotName", "forceRecv", "sourceDatasetName", "targetDatasetName"}));
    EXPECT_FALSE(parse_args(reads[3])->Contains("incrementalSourceSnapshotName"));
    EXPECT_EQ(parse_args(reads[3])->GetString("dryRun"), "false");
    const auto estimate = parse_args(reads[5]);
    // Estimating differs from sending and transferring: it sends the incremental name even when it
    // is empty. With a name given, as in the second send with "s2", SendSnapshot includes it too.
    ASSERT_TRUE(estimate->Contains("incrementalSourceSnapshotName"));
    EXPECT_EQ(estimate->GetString("incrementalSourceSnapshotName"), "");
    EXPECT_EQ(parse_args(reads[7])->GetString("incrementalSourceSnapshotName"), "s2");
}

TEST(ZfsCommander, FindSessionReadsWhatThereIs) {
    struct case_t {
        const char* name;
        strings_t keys;  // id, type, status, error in turn; empty text: key left out
        bool found;
        const char* type;
        EZfsSessionStatus status;
        const char* error;
    };
    // The rows separate a missing status from an unknown one: without the key the session counts
    // as Running, while a text that is not recognised, such as "running" in lower case, gives
    // Unknown. Without an id there is no session at all, so the last row's other expectations are
    // not looked at.
    const case_t cases[] = {
        {"all three",
         {"s-1", "SnapshotSend", "Finished", ""},
         true,
         "SnapshotSend",
         EZfsSessionStatus::Finished,
         ""},
        {"only the id", {"s-1", "", "", ""}, true, "", EZfsSessionStatus::Running, ""},
        {"status in other case",
         {"s-1", "SnapshotSend", "running", ""},
         true,
         "SnapshotSend",
         EZfsSessionStatus::Unknown,
         ""},
        {"a failed send with its reason",
         {"s-1", "SnapshotSend", "Failed", "cannot receive: x\nmust specify -F"},
         true,
         "SnapshotSend",
         EZfsSessionStatus::Failed,
         "cannot receive: x\nmust specify -F"},
        {"no keys", {"", "", "", ""}, false, "", EZfsSessionStatus::Unknown, ""},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = mtl::CMTLCommandArgs::Create();
        const char* names[] = {"id", "type", "status", "error"};
        for (int i = 0; i < 4; ++i) {
            // Because an empty text leaves the key out, no row can send a key with an empty value.
            // The first row, for instance, expects an empty error from a reply that has no "error"
            // key.
            if (!c.keys[i].empty()) {
                reply->SetString(names[i], c.keys[i]);
            }
        }
        // A new agent and commander for each row, as the script gives the prepared reply only to
        // its first command.
        scripted_agent_t agent(replying(*reply));
        CZfsCommander zfs(agent.path(), quick_timing());
        const auto session = zfs.FindSession("s-1");
        ASSERT_EQ(static_cast<bool>(session), c.found);
        if (session) {
            EXPECT_EQ(session->id, "s-1");
            EXPECT_EQ(session->type, c.type);
            EXPECT_EQ(session->status, c.status);
            EXPECT_EQ(session->error, c.error);
        }
    }
}

// The pid of the agent the log says was started last.
pid_t started_agent(const std::string& log) {
    // The last match is taken because one capture may span several agents. The number is read up
    // to its first non-digit, so "ZfsAgent agent started: 1234" gives 1234 whatever follows on the
    // line. Without a match the result is -1, which no process has as its pid.
    const std::string marker = "ZfsAgent agent started: ";
    const size_t at = log.rfind(marker);
    return at == std::string::npos ? -1 : std::stoi(log.substr(at + marker.size()));
}

TEST(ZfsCommander, AnAgentStoppedMidCommandFailsTheCallInTimeAndIsEndedAndTheNextCommanderStartsAnother) {
    auto timing = quick_timing();
    // Bounds the wait for the stopped agent; the same 500 ms reappear in the exception and in the
    // log line checked below.
    timing.reply_timeout = std::chrono::milliseconds(500);
    // Has to exist before the first commander, since the agent's pid is taken from the line logged
    // at its start.
    test_support::log_capture_t capture;
    pid_t hung_pid = -1;
    {
        // It answers the first line of its reply, then stops (SIGSTOP) for good.
        scripted_agent_t hung({"pid", "prompt", "read 2", "say Invoke", "stop"});
        CZfsCommander zfs(hung.path(), timing);
        hung_pid = started_agent(capture.bodies());
        ASSERT_GT(hung_pid, 0);
        const std::string what = what_of([&] { zfs.StopSession("s-1"); });
        // Cuts off the last line of the text, the context added by the method, and compares the
        // two lines before it: what was being read, and why it ended.
        EXPECT_EQ(what.substr(0, what.rfind('\n')),
                  "Couldn't read agent command result from pipe\nAgent ZfsAgent (PID " +
                      std::to_string(hung_pid) + ") has not answered within 500 ms; it has been ended")
            << what;
    }                                    // the commander's end returns: the agent was ended, not waited for
    // Signal 0 delivers nothing and only asks whether the process exists. A process that has ended
    // but was not waited for would still be found, so the failure with ESRCH shows that it was
    // reaped as well.
    EXPECT_EQ(::kill(hung_pid, 0), -1);  // gone and collected
    EXPECT_EQ(errno, ESRCH);
    const std::string log = capture.bodies();
    EXPECT_NE(log.find("ERR |Agent ZfsAgent (PID " + std::to_string(hung_pid) +
                       ") has not answered within 500 ms: ending it"),
              std::string::npos)
        << log;

    scripted_agent_t next_agent(replying(*mtl::CMTLCommandArgs::Create()));
    CZfsCommander next(next_agent.path(), timing);
    // The search for the last start message now finds the second agent, so a different pid shows
    // that the hung one was not used again.
    EXPECT_NE(started_agent(capture.bodies()), hung_pid);
    EXPECT_NO_THROW(next.StopSession("s-1"));
}

TEST(ZfsCommander, ReadsDatasetRecordsWithTheirMountPoints) {
    auto with_legacy = dataset_args("tank/a", false);
    // "LEGACY" is not a known spelling, and an unknown type is read as Zfs, which is what the
    // first record is checked for below.
    with_legacy->SetMtlArgs("mountpoint", mountpoint_args("LEGACY"));
    auto snapshot = dataset_args("tank/a@s1", true);
    snapshot->SetMtlArgs("mountpoint", mountpoint_args("legacy"));  // not looked at
    auto reply = mtl::CMTLCommandArgs::Create();
    reply->SetMtlArgsArray("datasets", boost::make_shared<std::vector<mtl::CMTLCommandArgs::ptr_t>>(
                                           std::vector<mtl::CMTLCommandArgs::ptr_t>{with_legacy, snapshot}));
    scripted_agent_t agent(replying(*reply));
    CZfsCommander zfs(agent.path(), quick_timing());
    const auto datasets = zfs.ListDatasets();
    ASSERT_EQ(datasets.size(), 2u);
    EXPECT_EQ(datasets[0].name, "tank/a");
    EXPECT_EQ(datasets[0].poolName, "tank");
    EXPECT_EQ(datasets[0].usedSpace, 1024u);
    EXPECT_EQ(datasets[0].availableSpace, 2048u);
    EXPECT_EQ(datasets[0].compression, "lz4");
    EXPECT_TRUE(datasets[0].isMounted);
    ASSERT_TRUE(datasets[0].mountpoint);
    EXPECT_EQ(datasets[0].mountpoint->type, EZfsMountpointType::Zfs);  // the text is case-sensitive
    EXPECT_EQ(datasets[0].mountpoint->path, "/tank/a");
    EXPECT_EQ(datasets[0].mountpoint->activeMountpoints, (strings_t{"/tank/a", "/mnt/x"}));
    EXPECT_TRUE(datasets[1].isSnapshot);
    // The snapshot's reply did carry a mount point with a valid type, so an unset one here means
    // that the key is skipped for snapshots.
    EXPECT_FALSE(datasets[1].mountpoint);
}

TEST(ZfsCommander, RepliesWithoutTheirKeysFailWithTheKeyAndTheMethod) {
    // Each reply reports success but lacks the key its getter needs. The text must then name that
    // key first and the method's own context after "--tr:".
    struct case_t {
        const char* name;
        mtl::CMTLCommandArgs::ptr_t reply;
        std::function<void(CZfsCommander&)> call;
        const char* text;
    };
    // A mount point is required for a dataset that is not a snapshot, so the otherwise complete
    // first record fails. In the last row the context is built from the call's arguments and ends
    // after "incremental snapshot name: " because that name is empty.
    const case_t cases[] = {
        {"dataset without mount point", dataset_args("tank/a", false),
         [](CZfsCommander& zfs) { zfs.GetDatasetInfo("tank/a"); },
         "Agent: Argument 'mountpoint' does not exist\n--tr:Failed to get list datasets"},
        {"no snapshots", mtl::CMTLCommandArgs::Create(),
         [](CZfsCommander& zfs) { zfs.ListSnapshots("tank/a"); },
         "Agent: Argument 'snapshots' does not exist\n--tr:Failed to get list snapshots"},
        {"no holds", mtl::CMTLCommandArgs::Create(),
         [](CZfsCommander& zfs) { zfs.ListHolds("tank/a", "s1"); },
         "Agent: Argument 'holds' does not exist\n--tr:Failed to get list of holds"},
        {"no session id", mtl::CMTLCommandArgs::Create(),
         [](CZfsCommander& zfs) { zfs.SendSnapshot("tank/a", "tank/b", "s1", "", false); },
         "Agent: Argument 'sessionId' does not exist\n--tr:Failed to send snapshot: s1 from source dataset: "
         "tank/a "
         "to target dataset: tank/b, incremental snapshot name: "},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        scripted_agent_t agent(replying(*c.reply));
        CZfsCommander zfs(agent.path(), quick_timing());
        EXPECT_EQ(what_of([&] { c.call(zfs); }), c.text);
    }
}

TEST(ZfsCommander, ReadsPoolsStatisticsAndLists) {
    auto pool = mtl::CMTLCommandArgs::Create();
    pool->SetString("name", "tank");
    pool->SetStringArray("devices", strings_t{"/dev/sdb", "/dev/sdc"});
    pool->SetUInt64("usedSize", 10);
    pool->SetUInt64("freeSize", 20);
    pool->SetUInt64("capacity", 30);
    auto pools = mtl::CMTLCommandArgs::Create();
    // The vector's constructor takes a count and a value here, giving an array with the one pool
    // record.
    pools->SetMtlArgsArray("pools", boost::make_shared<std::vector<mtl::CMTLCommandArgs::ptr_t>>(1, pool));
    auto statistics = mtl::CMTLCommandArgs::Create();
    statistics->SetUInt64("estimateBytes", 1000);
    statistics->SetUInt64("transferredBytes", 400);
    auto snapshots = mtl::CMTLCommandArgs::Create();
    snapshots->SetStringArray("snapshots", strings_t{"s1", "s2"});
    // Three replies in the order pools, statistics, snapshots; the calls below have to follow it,
    // since the script does not check which method it answers.
    scripted_agent_t agent({"pid", "prompt", "read 2", "ok " + args_line(*pools), "prompt", "read 2",
                            "ok " + args_line(*statistics), "prompt", "read 2", "ok " + args_line(*snapshots),
                            "serve"});
    CZfsCommander zfs(agent.path(), quick_timing());
    const auto listed = zfs.ListPools();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "tank");
    EXPECT_EQ(listed[0].devices, (strings_t{"/dev/sdb", "/dev/sdc"}));
    EXPECT_EQ(listed[0].usedSize, 10u);
    EXPECT_EQ(listed[0].freeSize, 20u);
    EXPECT_EQ(listed[0].capacity, 30u);
    // The estimate comes first in the pair and the transferred bytes second. The two values
    // differ, so a swap would be noticed.
    EXPECT_EQ(zfs.GetSnapshotSendingStatistics("s-1"), std::make_pair(uint64_t{1000}, uint64_t{400}));
    EXPECT_EQ(zfs.ListSnapshots("tank/a"), (strings_t{"s1", "s2"}));
}

TEST(ZfsRecords, TextsConvertAsTheAgentSpellsThem) {
    using commanders::zfs::ZfsMountpointTypeFromString;
    using commanders::zfs::ZfsMountpointTypeToString;
    using commanders::zfs::ZfsSessionStatusFromString;
    EXPECT_EQ(ZfsMountpointTypeToString(EZfsMountpointType::Zfs), "zfs");
    EXPECT_EQ(ZfsMountpointTypeToString(EZfsMountpointType::Legacy), "legacy");
    EXPECT_EQ(ZfsMountpointTypeToString(EZfsMountpointType::None), "none");
    // 7 is not one of the enumerators; such a value is written as "zfs" instead of failing.
    EXPECT_EQ(ZfsMountpointTypeToString(static_cast<EZfsMountpointType>(7)), "zfs");
    EXPECT_EQ(ZfsMountpointTypeFromString("legacy"), EZfsMountpointType::Legacy);
    EXPECT_EQ(ZfsMountpointTypeFromString("none"), EZfsMountpointType::None);
    // Matching is by exact case and anything unknown becomes Zfs, so "None" does not give None. A
    // misspelt type can therefore not be told from a real "zfs".
    EXPECT_EQ(ZfsMountpointTypeFromString("None"), EZfsMountpointType::Zfs);
    EXPECT_EQ(ZfsMountpointTypeFromString(""), EZfsMountpointType::Zfs);
    EXPECT_EQ(ZfsSessionStatusFromString("Running"), EZfsSessionStatus::Running);
    EXPECT_EQ(ZfsSessionStatusFromString("Failed"), EZfsSessionStatus::Failed);
    EXPECT_EQ(ZfsSessionStatusFromString("Finished"), EZfsSessionStatus::Finished);
    // Unlike mount point types, session statuses have a value of their own for texts that are not
    // recognised, so a wrong case is not mistaken for a running or finished session.
    EXPECT_EQ(ZfsSessionStatusFromString("FINISHED"), EZfsSessionStatus::Unknown);
    // Pins the number behind the enumerator, so that inserting a status before it or reordering
    // them is noticed.
    EXPECT_EQ(static_cast<int>(EZfsSessionStatus::Unknown), 3);
}

}  // namespace
