// Requests whose values would make something other than was asked, through the service's
// invoke dispatcher with the real agents in the sandbox: a mount point of another share (given
// as it is, through a symbolic link, or as a loop backup's target), a name with a control byte,
// a client host with a ":", and a ZFS agent that cannot be executed. Each is refused naming the
// argument (or the agent and why) before anything is made, and the other share stays as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/zfs/tool_runner.h"
#include "service/database/datasets_table.h"
#include "service/database/session_table.h"
#include "service/database/shares_table.h"
#include "service/database/snapshots_table.h"
#include "service/handlers/handler_clock.h"
#include "service/handlers/tests/handler_test_support.h"
#include "service/tests/agents_sandbox_test.h"
#include "tests/support/file_text.h"

namespace {
namespace share_checks {

using test_support::call_method;
using test_support::failed_reply;
using test_support::input;
using test_support::output;
using test_support::value;

// Names go through xml_attribute, so a host with a character special to XML still arrives as
// given. An empty list gives an empty clientHosts element, which differs from sending no element.
std::string hosts_argument(const std::vector<std::string>& names) {
    std::string items;
    for (const std::string& name : names) {
        items += "<value Val=\"" + test_support::xml_attribute(name) + "\" />";
    }
    return "<clientHosts>" + items + "</clientHosts>";
}

// The tool is run anew at each call, so the text is the table of that moment. Its exit status is
// not looked at.
std::string running_exports() {
    return zfsstandin::run_tool("/usr/sbin/exportfs", {"-s"}).out;
}

// Whether `exportfs -s` lists the path (a blank in it as "\040") to the client.
bool listed_to(const std::string& path, const std::string& client) {
    // A path "/a b" is searched as "/a\040b"; bytes other than a blank are taken over unchanged.
    std::string text;
    for (const char c : path) {
        text += c == ' ' ? std::string("\\040") : std::string(1, c);
    }
    // The two blanks before the client and the "(" after it bound its name, so "host1" does not
    // match a line for "host10".
    return running_exports().find(text + "  " + client + "(") != std::string::npos;
}

// What the rule is checked in: ZFS, the running export table, /etc/exports and every row.
struct host_state_t {
    // The four parts are kept as plain text, so a difference in the order of lines or rows counts
    // as a change too.
    std::string zfs;
    std::string exports;
    // Kept apart from the running table: an entry written to the file without being exported, or
    // exported without being written, shows in one of the two.
    std::string exports_file;
    std::string rows;

    bool operator==(const host_state_t& other) const {
        return zfs == other.zfs && exports == other.exports && exports_file == other.exports_file &&
               rows == other.rows;
    }
};

// Lets a failed EXPECT_EQ on two states print them part by part. It stands in the namespace of
// host_state_t because GoogleTest finds it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const host_state_t& state) {
    return out << "zfs:\n"
               << state.zfs << "exportfs -s:\n"
               << state.exports << "/etc/exports:\n"
               << state.exports_file << "\nrows:\n"
               << state.rows;
}

// Fixture for the three tests below. They take a state() once their shares are made, send requests
// that must be refused, and compare a fresh state() after each.
class ShareChecksSandboxTest : public test_support::AgentsSandboxTest {
protected:
    void SetUp() override {
#ifndef KAVOR_NFS_AGENT
        // GTEST_SKIP returns from SetUp, so the base class's set-up is not run, and GoogleTest
        // then leaves out the test body.
        GTEST_SKIP() << "the NFS agent is not built";
#endif
        test_support::AgentsSandboxTest::SetUp();
    }

    // Returns the whole reply, so that a caller can either pass it to succeeded() or compare it
    // with a complete failed_reply.
    std::string create(const std::string& dataset, const std::vector<std::string>& hosts,
                       const std::string& mountPoint) {
        return call_method("CreateShare", input(value("dataset", dataset) + hosts_argument(hosts) +
                                                value("mountPoint", mountPoint)));
    }
    std::string in_pool(const std::string& name) {
        return pool().name() + "/" + name;
    }

    // Reads ZFS, exportfs and the database directly instead of asking the service, so a state can
    // be taken even while the ZFS agent cannot be started. Sessions are loaded by dataset, here
    // for "first"; sessions of other datasets are not part of the comparison.
    host_state_t state() {
        const std::string sessions =
            SessionInfoListToXml(database::LoadSessions(in_pool("first"), 0, database_path()));
        // "-r" with "-t all" takes in every dataset and snapshot below the pool, so one left
        // behind by a refused call changes the text, as does a moved or unmounted mount point.
        return {zfsstandin::run_tool(zfsstandin::kRealZfs, {"list", "-H", "-t", "all", "-o",
                                                            "name,mountpoint,mounted", "-r", pool().name()})
                    .out,
                running_exports(), test_support::read_file("/etc/exports"),
                ShareInfoListToXml(database::LoadShares(database_path())) +
                    DatasetInfoListToXml(database::LoadDatasets(database_path())) +
                    SnapshotInfoListToXml(database::LoadAllSnapshots(database_path())) + sessions};
    }
};

bool succeeded(const std::string& reply) {
    return output(reply, "succeeded") == "true";
}

// Makes two shares and one loop backup target, then tries to reach their folders by CreateShare,
// UpdateShare and BackupShareToLoop. The replies must match in full and the state must not move.
TEST_F(ShareChecksSandboxTest, AMountPointOfAnotherShareIsRefusedAndThatShareStaysAsItWas) {
    if (!inside()) {
        return;
    }
    const std::string first = folder() + "/first";
    const std::string other = folder() + "/other";
    // The two shares have host1 and host3. The refused CreateShare requests ask for host2, so an
    // export to host2 could come from nothing but one of them.
    ASSERT_TRUE(succeeded(create(in_pool("first"), {"host1"}, first)));
    ASSERT_TRUE(succeeded(create(in_pool("other"), {"host3"}, other)));
    ASSERT_EQ(::symlink(first.c_str(), (folder() + "/link").c_str()), 0);
    // Here the link is the parent folder and the last part, "first", is a real folder. A check
    // that looked at the last part alone would find no link in "folder link/first". The blank in
    // the link's name is carried into the answer as it is.
    ASSERT_EQ(::symlink(folder().c_str(), (folder() + "/folder link").c_str()), 0);
    // A loop backup's target: a dataset whose row names its mount point, with no share.
    handlers::set_handler_clock([] { return util::CDateTime::FromUnixTime(1800000000 - 60); });
    // The target's name is built from the handler clock: 1800000000 is 15 January 2027 08:00:00
    // UTC, and 60 seconds earlier gives "_loop_15012027_075900".
    const std::string earlier_loop = in_pool("other") + "_loop_15012027_075900";
    ASSERT_TRUE(succeeded(call_method("BackupShareToLoop", input(value("dataset", in_pool("other")) +
                                                                 value("targetPath", folder() + "/loop")))));
    // One minute on, the refused loop backups aim at "_loop_15012027_080000". With the clock left
    // as it was, their target would have the name of the dataset just made, and the call could
    // fail for that instead of for its targetPath.
    handlers::set_handler_clock([] { return util::CDateTime::FromUnixTime(1800000000); });
    const std::string loop = in_pool("other") + "_loop_15012027_080000";
    // Taken after the set-up is complete, since the loop backup above adds a dataset and rows of
    // its own.
    const host_state_t before = state();

    // No case may make this share, so the same name serves for all the CreateShare cases.
    const std::string second = in_pool("second");
    const std::string create_second = "Failed to create share " + second + " due to: mountPoint [";
    const std::string update_other = "Failed to update share " + in_pool("other") + " due to: mountPoint [";
    const std::string loop_other =
        "Failed to backup share to loop device: sourceDataset: " + in_pool("other") +
        ", targetDataset: " + loop + ", due to: targetPath [";
    // The arguments are the inner elements, which input() wraps for the call; the answer is the
    // bare message, which failed_reply() wraps.
    struct case_t {
        const char* name;
        std::string method;
        std::string arguments;
        std::string answer;
    };
    // The path in brackets is the one the caller sent. When it equals a recorded mount point the
    // reason names the share or dataset that has it; when it gets there through a link the reason
    // names the resolved folder instead. In the last case the folder belongs to the very share
    // being backed up, and it is refused all the same.
    const case_t cases[] = {
        {"the same mount point", "CreateShare",
         value("dataset", second) + hosts_argument({"host2"}) + value("mountPoint", first),
         create_second + first + "] is not valid: it is the mount point of share " + in_pool("first")},
        {"a symbolic link to its folder", "CreateShare",
         value("dataset", second) + hosts_argument({"host2"}) + value("mountPoint", folder() + "/link"),
         create_second + folder() + "/link] is not valid: its folder resolves to " + first},
        {"a folder below a symbolic link", "CreateShare",
         value("dataset", second) + hosts_argument({"host2"}) +
             value("mountPoint", folder() + "/folder link/first"),
         create_second + folder() + "/folder link/first] is not valid: its folder resolves to " + first},
        {"a loop backup's target", "CreateShare",
         value("dataset", second) + hosts_argument({"host2"}) + value("mountPoint", folder() + "/loop"),
         create_second + folder() + "/loop] is not valid: it is the mount point of dataset " + earlier_loop},
        {"a move onto it", "UpdateShare", value("dataset", in_pool("other")) + value("mountPoint", first),
         update_other + first + "] is not valid: it is the mount point of share " + in_pool("first")},
        {"a move onto a symbolic link to it", "UpdateShare",
         value("dataset", in_pool("other")) + value("mountPoint", folder() + "/link"),
         update_other + folder() + "/link] is not valid: its folder resolves to " + first},
        {"a loop backup into it", "BackupShareToLoop",
         value("dataset", in_pool("other")) + value("targetPath", first),
         loop_other + first + "] is not valid: it is the mount point of share " + in_pool("first")},
        {"a loop backup into another's target", "BackupShareToLoop",
         value("dataset", in_pool("other")) + value("targetPath", folder() + "/loop"),
         loop_other + folder() + "/loop] is not valid: it is the mount point of dataset " + earlier_loop},
        {"a loop backup into the share's own folder", "BackupShareToLoop",
         value("dataset", in_pool("other")) + value("targetPath", other),
         loop_other + other + "] is not valid: it is the mount point of share " + in_pool("other")},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call_method(c.method, input(c.arguments)), failed_reply(c.answer));
        // Compared within the loop, so that a change is reported under the case that made it; the
        // later cases rely on the same starting state.
        EXPECT_EQ(state(), before);
    }
    // The clock is set through a free function and outlives this test, so the fixed time is taken
    // back here.
    handlers::set_handler_clock(nullptr);
    // The first share is served at its folder to its own host alone.
    EXPECT_TRUE(listed_to(first, "host1")) << running_exports();
    // host2 is the client the refused requests asked for; the same folder must not have been
    // opened to it.
    EXPECT_FALSE(listed_to(first, "host2")) << running_exports();
}

// Sends names holding a zero byte and hosts holding a colon through the methods that take them,
// then shows that a bracketed IPv6 address, which also holds colons, is accepted.
TEST_F(ShareChecksSandboxTest, ANameWithAControlByteOrAHostWithAColonIsRefusedBeforeAnythingIsMade) {
    if (!inside()) {
        return;
    }
    const std::string first = in_pool("first");
    ASSERT_TRUE(succeeded(create(first, {"host1"}, folder() + "/first")));
    ASSERT_TRUE(
        succeeded(call_method("CreateBackup", input(value("dataset", first) + value("snapshot", "b1")))));
    const host_state_t before = state();

    // "&#x00;" in the request's XML.
    const std::string nul_name = in_pool(std::string("nulB\0x", 6));
    // The answer holds the name twice: raw in the "Failed to create share" part, and in this
    // readable form, with the zero byte written as the four characters \x00, inside the brackets.
    const std::string nul_shown = in_pool("nulB\\x00x");
    // The length 3 keeps the zero byte and the "x" after it. Built from the literal alone, the
    // string would end at the zero byte and be the valid name "b".
    const std::string nul_snapshot("b\0x", 3);
    // Both endings begin with the "]" that closes the quoted value, so a case joins its prefix,
    // the shown value and one of them.
    const std::string colon = "] is not valid: it holds \":\" and is not an IPv6 address in brackets";
    const std::string control = "] is not valid: it holds a control byte (below 32)";
    struct case_t {
        const char* name;
        std::string method;
        std::string arguments;
        std::string answer;
    };
    const case_t cases[] = {
        {"a share's name", "CreateShare",
         value("dataset", nul_name) + hosts_argument({"host2"}) + value("mountPoint", folder() + "/nul"),
         "Failed to create share " + nul_name + " due to: dataset [" + nul_shown + control},
        {"a share's name with its default mount point", "CreateShare",
         value("dataset", nul_name) + hosts_argument({"host2"}),
         "Failed to create share " + nul_name + " due to: dataset [" + nul_shown + control},
        {"a backup's name", "CreateBackup", value("dataset", first) + value("snapshot", nul_snapshot),
         "Failed to create backup " + nul_snapshot + " for dataset " + first + " due to: snapshot [b\\x00x" +
             control},
        {"a temporary share's name", "CreateTemporaryShare",
         value("dataset", nul_name) + value("sourceDataset", first) + value("sourceSnapshot", "b1"),
         "Failed to create share " + nul_name + " due to: dataset [" + nul_shown + control},
        {"a temporary share's snapshot", "CreateTemporaryShare",
         value("dataset", in_pool("temporary")) + value("sourceDataset", first) +
             value("sourceSnapshot", nul_snapshot),
         "Failed to create share " + in_pool("temporary") + " due to: sourceSnapshot [b\\x00x" + control},
        {"a restore's target", "RestoreFromBackup",
         value("dataset", nul_name) + value("sourceDataset", first) + value("snapshot", "b1"),
         "Failed to restore backup snapshot b1, dataset " + nul_name + " due to: dataset [" + nul_shown +
             control},
        {"a host with a path after its colon", "CreateShare",
         value("dataset", in_pool("second")) + hosts_argument({"host2", "127.0.0.1:/etc"}) +
             value("mountPoint", folder() + "/second"),
         "Failed to create share " + in_pool("second") + " due to: clientHosts [127.0.0.1:/etc" + colon},
        {"a bare IPv6 address", "CreateShare",
         value("dataset", in_pool("second")) + hosts_argument({"::1"}) +
             value("mountPoint", folder() + "/second"),
         "Failed to create share " + in_pool("second") + " due to: clientHosts [::1" + colon},
        {"a temporary share's host", "CreateTemporaryShare",
         value("dataset", in_pool("temporary")) + value("sourceDataset", first) +
             value("sourceSnapshot", "b1") + hosts_argument({"127.0.0.1:/etc"}),
         "Failed to create share " + in_pool("temporary") + " due to: clientHosts [127.0.0.1:/etc" + colon},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call_method(c.method, input(c.arguments)), failed_reply(c.answer));
        EXPECT_EQ(state(), before);
    }
    EXPECT_EQ(running_exports().find("/etc:"), std::string::npos) << running_exports();

    // An IPv6 address in brackets is a host as any other, and its export goes with the share.
    const std::string six = in_pool("six");
    // The brackets belong to the request; exportfs lists the client without them, which is why the
    // next check looks for "::1".
    ASSERT_TRUE(succeeded(create(six, {"[::1]"}, folder() + "/six")));
    EXPECT_TRUE(listed_to(folder() + "/six", "::1")) << running_exports();
    ASSERT_TRUE(
        succeeded(call_method("RemoveShare", input(value("dataset", six) + value("withBackups", "true")))));
    // Equal to the state before the share was made: its dataset, its rows and its export are gone,
    // in /etc/exports as well as in the running table.
    EXPECT_EQ(state(), before);
}

// Takes the execute permission from the agent's file, checks that two calls in a row fail with the
// same full message, then gives it back and repeats the call.
TEST_F(ShareChecksSandboxTest, AZfsAgentThatCannotBeExecutedIsNamedWithItsCauseAndTheCallCanBeRepeated) {
    if (!inside()) {
        return;
    }
    const std::string agent = "/opt/kavor/tpx/kavorzfsagent";
    // Mode 0644 has no execute bit for anyone, and without one execve fails with EACCES even for
    // root.
    ASSERT_EQ(::chmod(agent.c_str(), 0644), 0);
    const host_state_t before = state();
    const std::string share = in_pool("first");
    // 13 is EACCES on Linux and appears twice, as the child's exit code and as the errno in its
    // message. The cause comes first, and the two general lines follow it after line breaks.
    const std::string answer = "Failed to create share " + share + " due to: Agent [" + agent +
                               "] ended before it was ready (exit code 13): Failed to execute [" + agent +
                               "] in child process (errno: 13): Permission denied.\nFailed to start '" +
                               agent + "' executable.\nFailed to create '" + agent + "' agent.";
    // Every call names it, not only the first: no agent is left out of step.
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        EXPECT_EQ(create(share, {"host1"}, folder() + "/first"), failed_reply(answer));
        EXPECT_EQ(state(), before);
    }
    // The agent lies at a fixed path outside the test's folder, so its mode has to be put back for
    // whatever starts it next.
    ASSERT_EQ(::chmod(agent.c_str(), 0755), 0);
    // The same request as in the loop. A share row or dataset left by a refused call would stand
    // in its way here.
    EXPECT_TRUE(succeeded(create(share, {"host1"}, folder() + "/first")));
}

}  // namespace share_checks
}  // namespace
