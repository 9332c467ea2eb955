// The stand-in commands inside the sandbox, run by their fixed paths as the system finds them:
// what they answer from their state, the calls they record, told failures and missing programs.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/zfs/tool_runner.h"
#include "tests/support/sandbox.h"
#include "tests/support/stand_ins.h"
#include "tests/support/temp_folder.h"

namespace {

using test_support::InSandbox;
using test_support::StandIns;
using zfsstandin::ToolResult;

ToolResult Tool(const std::string& path, const std::vector<std::string>& args,
                std::vector<std::pair<std::string, std::string>> env = {}) {
    zfsstandin::ChildLaunch launch;
    launch.path = path;
    launch.args = args;
    launch.env = std::move(env);
    return zfsstandin::RunTool(launch);
}

ToolResult Systemctl(const std::vector<std::string>& args) {
    return Tool("/usr/bin/systemctl", args);
}

test_support::SandboxOptions SysV() {
    test_support::SandboxOptions options;
    options.init = test_support::SandboxInit::kSysV;
    return options;
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

TEST(SystemctlStandIn, StartsShowsAndStopsAUnitAndRecordsEachCall) {
    if (!InSandbox())
        return;
    const StandIns standIns;
    EXPECT_EQ(Systemctl({"is-active", "nfs-server"}).status.code, 3);
    EXPECT_TRUE(Systemctl({"start", "nfs-server"}).Succeeded());
    EXPECT_EQ(Systemctl({"is-active", "nfs-server"}).status.code, 0);
    EXPECT_EQ(Systemctl({"show", "-p", "SubState", "nfs-server"}).out, "SubState=running\n");
    EXPECT_TRUE(Systemctl({"stop", "nfs-server"}).Succeeded());
    EXPECT_EQ(Systemctl({"show", "-p", "SubState", "nfs-server"}).out, "SubState=dead\n");
    EXPECT_EQ(standIns.Calls(), (StandIns::CallList{
                                    {"systemctl", "is-active", "nfs-server"},
                                    {"systemctl", "start", "nfs-server"},
                                    {"systemctl", "is-active", "nfs-server"},
                                    {"systemctl", "show", "-p", "SubState", "nfs-server"},
                                    {"systemctl", "stop", "nfs-server"},
                                    {"systemctl", "show", "-p", "SubState", "nfs-server"},
                                }));
}

TEST(SystemctlStandIn, ToldFailureExitsWithItsCodeAndTextAndChangesNothing) {
    if (!InSandbox())
        return;
    const StandIns standIns;
    standIns.Fail("systemctl", "start", 1, "Job for nfs-server.service failed.\nSee the journal.\n");
    const ToolResult failed = Systemctl({"start", "nfs-server"});
    EXPECT_EQ(failed.status.code, 1);
    EXPECT_EQ(failed.err, "Job for nfs-server.service failed.\nSee the journal.\n");
    EXPECT_EQ(standIns.Unit("nfs-server").at("sub"), "dead");
    EXPECT_EQ(standIns.CallsOf("systemctl"), (StandIns::CallList{{"systemctl", "start", "nfs-server"}}));

    standIns.Pass("systemctl");
    EXPECT_TRUE(Systemctl({"start", "nfs-server"}).Succeeded());
    EXPECT_EQ(standIns.Unit("nfs-server").at("sub"), "running");
}

TEST(SystemctlStandIn, AnswersForAnUnknownUnitAsSystemctlDoes) {
    if (!InSandbox())
        return;
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;
        std::string err;
    } cases[] = {
        {{"start", "nosuch"}, 5, "", "Failed to start nosuch.service: Unit nosuch.service not found.\n"},
        {{"stop", "nosuch"}, 5, "", "Failed to stop nosuch.service: Unit nosuch.service not loaded.\n"},
        {{"is-active", "nosuch"}, 3, "inactive\n", ""},
        {{"show", "-p", "SubState", "nosuch"}, 0, "SubState=dead\n", ""},
        {{"frobnicate", "nosuch"}, 1, "", "Unknown command verb frobnicate.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const ToolResult result = Systemctl(c.args);
        EXPECT_EQ(result.status.code, c.code);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST(SystemctlStandIn, KnowsAUnitFileInstalledUnderEtcAndListsUnitsAsJson) {
    if (!InSandbox())
        return;
    const StandIns standIns;
    WriteFile(
        "/etc/systemd/system/kavortpx.service",
        "[Unit]\nDescription=Kavor \"tpx\" \\ service\n\n[Service]\nExecStart=/opt/kavor/tpx/kavortpx\n");
    EXPECT_TRUE(Systemctl({"enable", "kavortpx"}).Succeeded());
    EXPECT_TRUE(Systemctl({"daemon-reload"}).Succeeded());
    EXPECT_TRUE(Systemctl({"start", "kavortpx"}).Succeeded());
    EXPECT_EQ(standIns.Unit("kavortpx").at("enabled"), "enabled");

    const ToolResult listed = Systemctl(
        {"list-units", "-t", "service", "--full", "--all", "--output", "json", "--no-legend", "--no-pager"});
    EXPECT_TRUE(listed.Succeeded()) << listed.ErrorText();
    EXPECT_EQ(listed.out,
              "[{\"unit\":\"kavortpx.service\",\"load\":\"loaded\",\"active\":\"active\",\"sub\":\"running\","
              "\"description\":\"Kavor \\\"tpx\\\" \\\\ service\"},"
              "{\"unit\":\"nfs-server.service\",\"load\":\"loaded\",\"active\":\"inactive\",\"sub\":\"dead\","
              "\"description\":\"NFS server and services\"}]\n");
    // Without --all only units that are not inactive.
    EXPECT_EQ(Systemctl({"list-units", "-t", "service", "--output", "json"}).out.find("nfs-server"),
              std::string::npos);

    ::unlink("/etc/systemd/system/kavortpx.service");
    EXPECT_TRUE(Systemctl({"stop", "kavortpx"}).Succeeded());
    EXPECT_TRUE(Systemctl({"daemon-reload"}).Succeeded());
    EXPECT_EQ(Systemctl({"start", "kavortpx"}).status.code, 5) << "the unit went with its file";
}

TEST(StandInCalls, KeepEveryArgumentApartAndExact) {
    if (!InSandbox())
        return;
    const StandIns standIns;
    const std::vector<std::vector<std::string>> calls = {
        {"is-active", ""},
        {"is-active", "", ""},
        {"is-active", "two words", " "},
        {"is-active", "tab\there", "line\nfeed", "back\\slash", "\\t"},
        {"is-active", "$(touch /tmp/kavor-standin-injected)", "'\"`;|&"},
    };
    StandIns::CallList expected;
    for (const auto& args : calls) {
        Systemctl(args);
        expected.push_back({"systemctl"});
        expected.back().insert(expected.back().end(), args.begin(), args.end());
    }
    EXPECT_EQ(standIns.CallsOf("systemctl"), expected);
    struct stat info;
    EXPECT_NE(::stat("/tmp/kavor-standin-injected", &info), 0);
    standIns.ClearCalls();
    EXPECT_TRUE(standIns.Calls().empty());
}

TEST(SysVStandIns, ServiceFollowsStartAndStopAndAMissingChkconfigCannotStart) {
    if (!InSandbox(SysV()))
        return;
    const StandIns standIns;
    EXPECT_EQ(Tool("/usr/sbin/service", {"nfs-server", "status"}).status.code, 3);
    EXPECT_TRUE(Tool("/usr/sbin/service", {"nfs-server", "start"}).Succeeded());
    const ToolResult running = Tool("/usr/sbin/service", {"nfs-server", "status"});
    EXPECT_EQ(running.status.code, 0);
    EXPECT_EQ(running.out, "nfs-server is running.\n");
    EXPECT_EQ(Tool("/usr/sbin/service", {"nosuch", "status"}).err, "nosuch: unrecognized service\n");

    standIns.MakeAbsent("chkconfig");
    const ToolResult missing = Tool("/usr/bin/env", {"chkconfig", "nfs-server", "on"});
    EXPECT_EQ(missing.status.code, 127);
    EXPECT_EQ(missing.err, "env: 'chkconfig': No such file or directory\n");
    standIns.MakePresent("chkconfig");
    EXPECT_TRUE(Tool("/usr/bin/env", {"chkconfig", "nfs-server", "on"}).Succeeded());
    EXPECT_EQ(standIns.Unit("nfs-server").at("enabled"), "enabled");
    EXPECT_EQ(standIns.Calls(), (StandIns::CallList{{"service", "nfs-server", "status"},
                                                    {"service", "nfs-server", "start"},
                                                    {"service", "nfs-server", "status"},
                                                    {"service", "nosuch", "status"},
                                                    {"chkconfig", "nfs-server", "on"}}));
}

TEST(SysVStandIns, RegisteringAtBootNeedsTheInitScript) {
    if (!InSandbox(SysV()))
        return;
    const StandIns standIns;
    struct Step {
        const char* tool;
        std::vector<std::string> args;
        int code;
        std::string err;
        std::string enabled;  // of kavortpx afterwards; "" while it has no record
    };
    const Step withoutScript[] = {
        {"/usr/sbin/update-rc.d",
         {"kavortpx", "defaults"},
         1,
         "update-rc.d: error: unable to read /etc/init.d/kavortpx\n",
         ""},
        {"/usr/sbin/chkconfig",
         {"--add", "kavortpx"},
         1,
         "error reading information on service kavortpx: No such file or directory\n",
         ""},
    };
    const Step withScript[] = {
        {"/usr/sbin/update-rc.d", {"kavortpx", "defaults"}, 0, "", "enabled"},
        {"/usr/sbin/update-rc.d",
         {"kavortpx", "remove"},
         1,
         "update-rc.d: error: /etc/init.d/kavortpx exists during rc.d purge (use -f to force)\n",
         "enabled"},
        {"/usr/sbin/update-rc.d", {"-f", "kavortpx", "remove"}, 0, "", "disabled"},
        {"/usr/sbin/chkconfig", {"--add", "kavortpx"}, 0, "", "enabled"},
        {"/usr/sbin/chkconfig", {"--del", "kavortpx"}, 0, "", "disabled"},
    };
    auto run = [&](const Step& step) {
        SCOPED_TRACE(std::string(step.tool) + " " + step.args.back());
        const ToolResult result = Tool(step.tool, step.args);
        EXPECT_EQ(result.status.code, step.code);
        EXPECT_EQ(result.err, step.err);
        if (!step.enabled.empty()) {
            EXPECT_EQ(standIns.Unit("kavortpx").at("enabled"), step.enabled);
        }
    };
    for (const Step& step : withoutScript) {
        run(step);
    }
    WriteFile("/etc/init.d/kavortpx", "#!/bin/sh\n");
    for (const Step& step : withScript) {
        run(step);
    }
}

TEST(JournalctlStandIn, PrintsMessagesOfTheCommandBetweenBoundsReadInLocalTime) {
    if (!InSandbox())
        return;
    const StandIns standIns;
    standIns.AddJournalEntry("2024-05-01 06:00:00", "rpc.mountd",
                             "successful authentication for IP 10.0.0.5 first");
    standIns.AddJournalEntry("2024-05-01 06:45:00", "sshd", "someone else");
    standIns.AddJournalEntry("2024-05-01 07:00:00", "rpc.mountd",
                             "successful authentication for IP 10.0.0.7 second");
    struct Case {
        const char* tz;
        std::vector<std::string> bounds;
        std::string out;
    } cases[] = {
        // 12:00 in Kolkata is 06:30 UTC.
        {"Asia/Kolkata",
         {"--since=2024-05-01 12:00:00", "--until=now"},
         "successful authentication for IP 10.0.0.7 second\n"},
        {"UTC",
         {"--since=2024-05-01 06:00:00", "--until=2024-05-01 06:59:59"},
         "successful authentication for IP 10.0.0.5 first\n"},
        {"Asia/Kolkata", {"--until=2024-05-01 11:29:59"}, ""},
        {"UTC",
         {"--until=now"},
         "successful authentication for IP 10.0.0.5 first\nsuccessful authentication for IP 10.0.0.7 "
         "second\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " " + c.bounds.front());
        std::vector<std::string> args = {"_COMM=rpc.mountd"};
        args.insert(args.end(), c.bounds.begin(), c.bounds.end());
        args.insert(args.end(), {"--no-pager", "--output-fields=MESSAGE", "--output=cat"});
        const ToolResult result = Tool("/usr/bin/journalctl", args, {{"TZ", c.tz}});
        EXPECT_TRUE(result.Succeeded()) << result.ErrorText();
        EXPECT_EQ(result.out, c.out);
    }
    const ToolResult unreadable = Tool("/usr/bin/journalctl", {"--since=soon", "--output=cat"});
    EXPECT_EQ(unreadable.status.code, 1);
    EXPECT_EQ(unreadable.err, "Failed to parse timestamp: soon\n");
}

TEST(RecordingPassThrough, ShowsTheCallsOfARealExportfsAndFailsOrHidesItWhenTold) {
    test_support::SandboxOptions options;
    options.recordedTools = {"exportfs"};
    if (!InSandbox(options))
        return;
    const StandIns standIns;
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string folder = std::string(tmpdir) + "/D";
    ::mkdir(folder.c_str(), 0755);
    EXPECT_TRUE(Tool("/usr/sbin/exportfs", {"-o", "rw", "host1:" + folder}).Succeeded());
    EXPECT_EQ(Tool("/usr/sbin/exportfs", {"-s"}).out,
              folder + "  host1(sync,wdelay,hide,no_subtree_check,sec=sys,rw,root_squash,no_all_squash)\n");
    EXPECT_EQ(standIns.Calls(),
              (StandIns::CallList{{"exportfs", "-o", "rw", "host1:" + folder}, {"exportfs", "-s"}}));

    standIns.Fail("exportfs", "-u", 1, "exportfs: told to fail\n");
    const ToolResult failed = Tool("/usr/sbin/exportfs", {"-u", "host1:" + folder});
    EXPECT_EQ(failed.status.code, 1);
    EXPECT_EQ(failed.err, "exportfs: told to fail\n");
    EXPECT_NE(Tool("/usr/sbin/exportfs", {"-s"}).out, "") << "the failed call reached exportfs";

    standIns.MakeAbsent("exportfs");
    EXPECT_EQ(Tool("/usr/bin/env", {"exportfs", "-s"}).status.code, 127);
    standIns.MakePresent("exportfs");
    standIns.ClearCalls();
    EXPECT_TRUE(Tool("/usr/bin/env", {"exportfs", "-s"}).Succeeded());
    EXPECT_EQ(standIns.Calls(), (StandIns::CallList{{"exportfs", "-s"}}));
}

TEST(StandInState, AFolderOfTheTestsOwnIsSetBeforeAndReadAfterTheSandbox) {
    const auto& sandbox = test_support::SandboxEnvironment::Get();
    if (!sandbox.IsAvailable()) {
        GTEST_SKIP() << sandbox.UnavailableReason();
    }
    test_support::TempFolder state("kavor standin state");
    const StandIns standIns(state.Path());
    standIns.SetUnit("nfs-server", {"active=active", "description=set by the test"});
    test_support::SandboxOptions options;
    options.stateFolder = state.Path();
    options.absentTools = {"chkconfig"};
    const test_support::SandboxRun run = test_support::RunInSandbox(
        {"/bin/bash", "-c",
         "systemctl show -p SubState -p Description nfs-server; command -v chkconfig || echo none"},
        options);
    EXPECT_EQ(run.code, 0) << run.Describe();
    EXPECT_EQ(run.out, "SubState=running\nDescription=set by the test\nnone\n");
    EXPECT_EQ(
        standIns.Calls(),
        (StandIns::CallList{{"systemctl", "show", "-p", "SubState", "-p", "Description", "nfs-server"}}));
}

}  // namespace
