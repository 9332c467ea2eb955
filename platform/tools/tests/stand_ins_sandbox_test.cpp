// The stand-in commands inside the sandbox, run by their fixed paths as the system finds them:
// what they answer from their state, the calls they record, told failures and missing programs.
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/zfs/tool_runner.h"
#include "tests/support/file_text.h"
#include "tests/support/sandbox.h"
#include "tests/support/stand_ins.h"
#include "tests/support/temp_folder.h"

namespace {

using test_support::write_file;

using test_support::in_sandbox;
using test_support::stand_ins_t;
using zfsstandin::tool_result_t;

// Runs one program by its full path and hands back its exit status, stdout and stderr. The extra
// variables go into the launch as name and value pairs; callers that need none leave `env` out,
// and the ones that pass it set KAVOR_LEAK or TZ for that single call.
tool_result_t tool(const std::string& path, const std::vector<std::string>& args,
                   std::vector<std::pair<std::string, std::string>> env = {}) {
    zfsstandin::child_launch_t launch;
    launch.path = path;
    launch.args = args;
    launch.env = std::move(env);
    return zfsstandin::run_tool(launch);
}

// The full path is given instead of a bare name, so no PATH lookup has a part in which systemctl
// answers.
tool_result_t systemctl(const std::vector<std::string>& args) {
    return tool("/usr/bin/systemctl", args);
}

// Options for the tests of service, chkconfig and update-rc.d, which need a sandbox set up for
// SysV init instead of the default one.
test_support::sandbox_options_t sys_v() {
    test_support::sandbox_options_t options;
    options.init = test_support::sandbox_init_t::kSysV;
    return options;
}

TEST(SystemctlStandIn, StartsShowsAndStopsAUnitAndRecordsEachCall) {
    // The guard stands before the first command: on false the body ends here, so nothing below
    // starts a unit or writes under /etc outside the sandbox.
    if (!in_sandbox())
        return;
    const stand_ins_t stand_ins;
    // A stopped unit makes is-active exit with 3, so this is an answer and not an error. The call
    // still counts as one of the six expected at the end.
    EXPECT_EQ(systemctl({"is-active", "nfs-server"}).status.code, 3);
    EXPECT_TRUE(systemctl({"start", "nfs-server"}).succeeded());
    EXPECT_EQ(systemctl({"is-active", "nfs-server"}).status.code, 0);
    EXPECT_EQ(systemctl({"show", "-p", "SubState", "nfs-server"}).out, "SubState=running\n");
    EXPECT_TRUE(systemctl({"stop", "nfs-server"}).succeeded());
    EXPECT_EQ(systemctl({"show", "-p", "SubState", "nfs-server"}).out, "SubState=dead\n");
    // The record is compared as a whole: the order of calls, the command's name without its
    // folder, then its arguments as given. Repeated calls stay separate entries.
    EXPECT_EQ(stand_ins.calls(), (stand_ins_t::call_list_t{
                                     {"systemctl", "is-active", "nfs-server"},
                                     {"systemctl", "start", "nfs-server"},
                                     {"systemctl", "is-active", "nfs-server"},
                                     {"systemctl", "show", "-p", "SubState", "nfs-server"},
                                     {"systemctl", "stop", "nfs-server"},
                                     {"systemctl", "show", "-p", "SubState", "nfs-server"},
                                 }));
}

TEST(SystemctlStandIn, ToldFailureExitsWithItsCodeAndTextAndChangesNothing) {
    if (!in_sandbox())
        return;
    const stand_ins_t stand_ins;
    // The failure is tied to the verb "start" of systemctl, with the exit code and the stderr text
    // the caller is to see.
    stand_ins.fail("systemctl", "start", 1, "Job for nfs-server.service failed.\nSee the journal.\n");
    const tool_result_t failed = systemctl({"start", "nfs-server"});
    EXPECT_EQ(failed.status.code, 1);
    EXPECT_EQ(failed.err, "Job for nfs-server.service failed.\nSee the journal.\n");
    EXPECT_EQ(stand_ins.unit("nfs-server").at("sub"), "dead");
    EXPECT_EQ(stand_ins.calls_of("systemctl"),
              (stand_ins_t::call_list_t{{"systemctl", "start", "nfs-server"}}));

    // Lifting the told failure lets the very same call go through, which shows that the failure
    // above came from the instruction and left nothing behind in the unit.
    stand_ins.pass("systemctl");
    EXPECT_TRUE(systemctl({"start", "nfs-server"}).succeeded());
    EXPECT_EQ(stand_ins.unit("nfs-server").at("sub"), "running");
}

TEST(SystemctlStandIn, AnswersForAnUnknownUnitAsSystemctlDoes) {
    if (!in_sandbox())
        return;
    // The verbs differ in how they treat a unit nobody knows: start and stop refuse with 5, while
    // is-active and show answer as for a stopped unit, with 3 and 0. The messages carry the full
    // name, so "nosuch" comes back as "nosuch.service".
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
        // The verb names the failing case, as the unit is the same in all of them.
        SCOPED_TRACE(c.args.front());
        const tool_result_t result = systemctl(c.args);
        EXPECT_EQ(result.status.code, c.code);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST(SystemctlStandIn, KnowsAUnitFileInstalledUnderEtcAndListsUnitsAsJson) {
    if (!in_sandbox())
        return;
    const stand_ins_t stand_ins;
    write_file("/etc/systemd/system/kavortpx.service",
               "[Unit]\nDescription=Kavor \"tpx\" \\ service\n\n[Service]\nExecStart=/bin/sleep 1000\n");
    EXPECT_TRUE(systemctl({"enable", "kavortpx"}).succeeded());
    EXPECT_TRUE(systemctl({"daemon-reload"}).succeeded());
    EXPECT_TRUE(systemctl({"start", "kavortpx"}).succeeded());
    EXPECT_EQ(stand_ins.unit("kavortpx").at("enabled"), "enabled");

    const tool_result_t listed = systemctl(
        {"list-units", "-t", "service", "--full", "--all", "--output", "json", "--no-legend", "--no-pager"});
    EXPECT_TRUE(listed.succeeded()) << listed.error_text();
    // Comparing the full text fixes the order of the units, the order of the keys and the final
    // newline as well as the values. The stopped nfs-server appears here because of --all.
    EXPECT_EQ(listed.out,
              "[{\"unit\":\"kavortpx.service\",\"load\":\"loaded\",\"active\":\"active\",\"sub\":\"running\","
              "\"description\":\"Kavor \\\"tpx\\\" \\\\ service\"},"
              "{\"unit\":\"nfs-server.service\",\"load\":\"loaded\",\"active\":\"inactive\",\"sub\":\"dead\","
              "\"description\":\"NFS server and services\"}]\n");
    // Without --all only units that are not inactive.
    EXPECT_EQ(systemctl({"list-units", "-t", "service", "--output", "json"}).out.find("nfs-server"),
              std::string::npos);

    ::unlink("/etc/systemd/system/kavortpx.service");
    // The file is already gone, yet the stop succeeds: the unit stays known until daemon-reload.
    // After the reload a start gets 5, the same answer as for a unit that never existed, so the
    // order of these three calls matters.
    EXPECT_TRUE(systemctl({"stop", "kavortpx"}).succeeded());
    EXPECT_TRUE(systemctl({"daemon-reload"}).succeeded());
    EXPECT_EQ(systemctl({"start", "kavortpx"}).status.code, 5) << "the unit went with its file";
}

// A unit installed in the sandbox runs for real: its own file with a shell service.
class UnitInTheSandbox {
public:
    // `name_` is set in the initializer list because path(), called in the body, builds the file
    // name from it. The caller supplies just the lines of the [Service] section.
    UnitInTheSandbox(const std::string& name, const std::string& service) : name_(name) {
        write_file(path(), "[Unit]\nDescription=" + name + "\n\n[Service]\n" + service);
    }
    // Only the unit's file goes away here. A service that is still running is not stopped, so a
    // test stops what it started before this object leaves its scope.
    ~UnitInTheSandbox() { ::unlink(path().c_str()); }
    std::string path() const { return "/etc/systemd/system/" + name_ + ".service"; }

private:
    std::string name_;
};

// Helper that the shell services below call as "notify READY=1" to report that they are ready.
const std::string kRunner = "/run/kavor-sandbox/kavor-unit-runner";

TEST(SystemctlStandIn, StartsAUnitOfTheSandboxAsSystemdDoesAndReportsAFailedStart) {
    if (!in_sandbox())
        return;
    const stand_ins_t stand_ins;
    const test_support::temp_folder_t folder("kavor-units");
    const std::string done = folder.path() + "/done";
    // Each % stands for the unit's name and is filled in per case, as the message repeats the name
    // three times.
    const std::string failed_job =
        "Job for %.service failed because the control process exited with error code.\n"
        "See \"systemctl status %.service\" and \"journalctl -xeu %.service\" for details.\n";
    // `started` chooses the expected exit code of the start (0 or 1) and whether the failure text
    // is expected. For a notify service that ends before it is ready, the recorded result depends
    // on its exit code: 3 gives "exit-code", while 0 gives "protocol", since ending cleanly
    // without the notification is still a failed start.
    struct Case {
        const char* name;
        std::string service;
        bool started;
        const char* active;  // afterwards
        const char* result;  // "" while it runs
    } cases[] = {
        // Ready only once the service says so: what it did before is done when the start returns.
        {"ready",
         "Type=notify\nNotifyAccess=all\nExecStart=/bin/sh -c \"sleep 0.3; echo done >" + done + "; " +
             kRunner + " notify READY=1; exec sleep 1000\"\n",
         true, "active", ""},
        // Ended before it was ready: the start failed, whatever the exit code.
        {"ends-early", "Type=notify\nExecStart=/bin/sh -c \"exit 3\"\n", false, "failed", "exit-code"},
        {"ends-clean", "Type=notify\nExecStart=/bin/true\n", false, "failed", "protocol"},
        {"missing", "Type=notify\nExecStart=/no/such/program\n", false, "failed", "exit-code"},
        // NotifyAccess=main (Type=notify's default): a notification from another process of the unit
        // counts for nothing.
        {"child-tells", "Type=notify\nExecStart=/bin/sh -c \"" + kRunner + " notify READY=1; sleep 0.3\"\n",
         false, "failed", "protocol"},
        // Type=simple: started once it runs.
        {"simple", "ExecStart=/bin/sleep 1000\n", true, "active", ""},
    };
    for (const Case& c : cases) {
        // Removed before every case, so a file left by an earlier one cannot pass for work done by
        // this service.
        SCOPED_TRACE(c.name);
        ::unlink(done.c_str());
        const UnitInTheSandbox unit(c.name, c.service);
        const tool_result_t start = systemctl({"start", c.name});
        EXPECT_EQ(start.status.code, c.started ? 0 : 1) << start.error_text();
        std::string expected_err = c.started ? "" : failed_job;
        // Replaces the first % until none is left, which ends because no case name contains one.
        // For a started unit the text is empty, the loop does not run, and stderr must be empty
        // too.
        for (size_t at = expected_err.find('%'); at != std::string::npos; at = expected_err.find('%')) {
            expected_err.replace(at, 1, c.name);
        }
        EXPECT_EQ(start.err, expected_err);
        EXPECT_EQ(systemctl({"is-active", c.name}).out, std::string(c.active) + "\n");
        const std::map<std::string, std::string> record = stand_ins.unit(c.name);
        // A running unit has no "result" key yet, and at() would throw on it, so a missing key is
        // read as "".
        EXPECT_EQ(record.count("result") != 0 ? record.at("result") : "", c.result);
        // The service sleeps 0.3 seconds before it writes this file and notifies only afterwards.
        // A start that returned without waiting for the notification would find no file here.
        if (std::string(c.name) == "ready") {
            EXPECT_EQ(test_support::read_file(done), "done\n");
        }
        // Units whose start failed have no process left to stop, and a stop would not show more
        // about them.
        if (c.started) {
            EXPECT_TRUE(systemctl({"stop", c.name}).succeeded());
            EXPECT_EQ(systemctl({"is-active", c.name}).out, "inactive\n");
        }
    }
}

TEST(SystemctlStandIn, StopsAUnitsWholeSessionAndRecordsHowItsMainProcessEnded) {
    if (!in_sandbox())
        return;
    const stand_ins_t stand_ins;
    const test_support::temp_folder_t folder("kavor-units");
    // The service writes its greeting, its descriptor limit and WHO into this file, so one line
    // shows the unit's own settings and the drop-in's together.
    const std::string env = folder.path() + "/env";
    const std::string child_pid = folder.path() + "/child";
    // The service's environment and descriptor limit are the unit's, drop-ins included. Its main
    // process leaves a child behind and ends with exit code 1 at SIGTERM.
    const UnitInTheSandbox unit(
        "kept",
        "Type=notify\nNotifyAccess=all\nEnvironment=\"GREETING=hello there\"\nLimitNOFILE=4096\n"
        "TimeoutStopSec=2\nExecStart=/bin/sh -c \"echo $GREETING $(ulimit -n) $WHO >" +
            env + "; sleep 1000 & echo $! >" + child_pid + "; trap 'exit 1' TERM; " + kRunner +
            " notify READY=1; while :; do sleep 0.1; done\"\n");
    ::mkdir("/etc/systemd/system/kept.service.d", 0755);
    // WHO is set nowhere but in this drop-in. That GREETING survives beside it shows that the
    // drop-in's Environment line adds to the unit's instead of replacing it.
    write_file("/etc/systemd/system/kept.service.d/who.conf", "[Service]\nEnvironment=WHO=drop-in\n");
    // The service notifies only after it has written both files and set its trap. Once this
    // returns, the files can be read without waiting, and a SIGTERM meets the trap.
    const tool_result_t start = systemctl({"start", "kept"});
    ASSERT_TRUE(start.succeeded()) << start.error_text();
    EXPECT_EQ(test_support::read_file(env), "hello there 4096 drop-in\n");
    const pid_t child = std::atoi(test_support::read_file(child_pid).c_str());
    // atoi gives 0 for an empty or unreadable file, and kill(0, 0) would address the test's own
    // process group and succeed, so the checks on the child would mean nothing.
    ASSERT_GT(child, 0);
    // Signal 0 sends nothing and only tells whether the process exists. This shows the child alive
    // before the stop, so its absence afterwards is the stop's doing.
    EXPECT_EQ(::kill(child, 0), 0);
    // The unit failed by its exit code; the child went with the unit's session.
    EXPECT_TRUE(systemctl({"stop", "kept"}).succeeded());
    // The stop itself succeeded, but the trap turned SIGTERM into exit code 1, so the unit ends as
    // "failed" and not as "inactive".
    EXPECT_EQ(systemctl({"is-active", "kept"}).out, "failed\n");
    EXPECT_EQ(stand_ins.unit("kept").at("result"), "exit-code");
    EXPECT_NE(::kill(child, 0), 0);
    // A stop of a unit that does not run changes nothing.
    EXPECT_TRUE(systemctl({"stop", "kept"}).succeeded());
    // The second stop must not reset the state to "inactive": the earlier failure stays visible.
    EXPECT_EQ(systemctl({"is-active", "kept"}).out, "failed\n");
    ::unlink("/etc/systemd/system/kept.service.d/who.conf");
    // Restarted, and ended by the stop's SIGTERM: a clean end.
    const UnitInTheSandbox clean("clean", "ExecStart=/bin/sleep 1000\n");
    // The first restart meets a unit that is not running and has to start it; the second has to
    // replace a running one.
    EXPECT_TRUE(systemctl({"restart", "clean"}).succeeded());
    EXPECT_TRUE(systemctl({"restart", "clean"}).succeeded());
    EXPECT_EQ(systemctl({"is-active", "clean"}).out, "active\n");
    EXPECT_TRUE(systemctl({"stop", "clean"}).succeeded());
    EXPECT_EQ(systemctl({"is-active", "clean"}).out, "inactive\n");
    // sleep has no handler and dies of the signal itself, which counts as "success", in contrast
    // to the exit code 1 of the unit above.
    EXPECT_EQ(stand_ins.unit("clean").at("result"), "success");
}

TEST(SysVStandIns, ServiceRunsAScriptInstalledInTheSandboxAndAnswersWithItsExitCode) {
    if (!in_sandbox(sys_v()))
        return;
    const stand_ins_t stand_ins;
    const test_support::temp_folder_t folder("kavor-script");
    const std::string calls = folder.path() + "/calls";
    const std::string start_code = folder.path() + "/start";
    // The script logs its verb and the value of KAVOR_LEAK, or "clean" when that is unset. Its
    // exit code for start is read from a file at run time, so the test can switch from failure to
    // success without touching the script; status exits with 3 and other verbs with 0.
    write_file("/etc/init.d/demo", "#!/bin/sh\necho \"$1 ${KAVOR_LEAK:-clean}\" >>" + calls +
                                       "\ncase \"$1\" in start) exit \"$(cat " + start_code +
                                       ")\" ;; status) exit 3 ;; esac\nexit 0\n");
    ASSERT_EQ(::chmod("/etc/init.d/demo", 0755), 0);
    write_file(start_code, "1\n");
    // The script runs with a clean environment, as service runs it.
    const tool_result_t failed = tool("/usr/sbin/service", {"demo", "start"}, {{"KAVOR_LEAK", "leaked"}});
    EXPECT_EQ(failed.status.code, 1);
    // The script's non-zero exit from start is recorded as "failed", and the successful start
    // below overwrites it.
    EXPECT_EQ(stand_ins.unit("demo").at("active"), "failed");
    write_file(start_code, "0\n");
    EXPECT_TRUE(tool("/usr/sbin/service", {"demo", "start"}).succeeded());
    EXPECT_EQ(stand_ins.unit("demo").at("active"), "active");
    // The record says "active" at this point, yet the answer is 3: with a script in the sandbox,
    // status passes on the script's exit code instead of the recorded state.
    EXPECT_EQ(tool("/usr/sbin/service", {"demo", "status"}).status.code, 3);
    EXPECT_TRUE(tool("/usr/sbin/service", {"demo", "stop"}).succeeded());
    EXPECT_EQ(stand_ins.unit("demo").at("active"), "inactive");
    // The first line is the one that counts for the environment: that call was made with
    // KAVOR_LEAK=leaked, and the script still saw it unset.
    EXPECT_EQ(test_support::read_file(calls), "start clean\nstart clean\nstatus clean\nstop clean\n");
    // The machine's own scripts are never run from the sandbox: for them start only marks.
    EXPECT_TRUE(tool("/usr/sbin/service", {"nfs-kernel-server", "start"}).succeeded());
    EXPECT_EQ(stand_ins.unit("nfs-kernel-server").at("active"), "active");
}

TEST(StandInCalls, KeepEveryArgumentApartAndExact) {
    if (!in_sandbox())
        return;
    const stand_ins_t stand_ins;
    // Inputs that a careless record would mix up: one empty argument against two, a real tab
    // against the two characters \t, a line feed inside an argument, and text a shell would
    // expand.
    const std::vector<std::vector<std::string>> calls = {
        {"is-active", ""},
        {"is-active", "", ""},
        {"is-active", "two words", " "},
        {"is-active", "tab\there", "line\nfeed", "back\\slash", "\\t"},
        {"is-active", "$(touch /tmp/kavor-standin-injected)", "'\"`;|&"},
    };
    stand_ins_t::call_list_t expected;
    for (const auto& args : calls) {
        // The exit status is ignored, as only the recording matters here and these are not names
        // of real units.
        systemctl(args);
        // The expected entry is the command's name followed by the arguments, so {"is-active", ""}
        // becomes {"systemctl", "is-active", ""}.
        expected.push_back({"systemctl"});
        expected.back().insert(expected.back().end(), args.begin(), args.end());
    }
    EXPECT_EQ(stand_ins.calls_of("systemctl"), expected);
    struct stat info;
    // The file would exist had a shell evaluated the $(touch ...) argument on its way into the
    // record.
    EXPECT_NE(::stat("/tmp/kavor-standin-injected", &info), 0);
    stand_ins.clear_calls();
    EXPECT_TRUE(stand_ins.calls().empty());
}

TEST(SysVStandIns, ServiceFollowsStartAndStopAndAMissingChkconfigCannotStart) {
    if (!in_sandbox(sys_v()))
        return;
    const stand_ins_t stand_ins;
    EXPECT_EQ(tool("/usr/sbin/service", {"nfs-server", "status"}).status.code, 3);
    EXPECT_TRUE(tool("/usr/sbin/service", {"nfs-server", "start"}).succeeded());
    const tool_result_t running = tool("/usr/sbin/service", {"nfs-server", "status"});
    EXPECT_EQ(running.status.code, 0);
    EXPECT_EQ(running.out, "nfs-server is running.\n");
    EXPECT_EQ(tool("/usr/sbin/service", {"nosuch", "status"}).err, "nosuch: unrecognized service\n");

    stand_ins.make_absent("chkconfig");
    // env looks chkconfig up on the PATH, so a hidden program shows as it would to a real caller:
    // exit code 127 with env's own message.
    const tool_result_t missing = tool("/usr/bin/env", {"chkconfig", "nfs-server", "on"});
    EXPECT_EQ(missing.status.code, 127);
    EXPECT_EQ(missing.err, "env: 'chkconfig': No such file or directory\n");
    stand_ins.make_present("chkconfig");
    EXPECT_TRUE(tool("/usr/bin/env", {"chkconfig", "nfs-server", "on"}).succeeded());
    EXPECT_EQ(stand_ins.unit("nfs-server").at("enabled"), "enabled");
    EXPECT_EQ(stand_ins.calls(), (stand_ins_t::call_list_t{{"service", "nfs-server", "status"},
                                                           {"service", "nfs-server", "start"},
                                                           {"service", "nfs-server", "status"},
                                                           {"service", "nosuch", "status"},
                                                           {"chkconfig", "nfs-server", "on"}}));
}

TEST(SysVStandIns, RegisteringAtBootNeedsTheInitScript) {
    if (!in_sandbox(sys_v()))
        return;
    const stand_ins_t stand_ins;
    struct Step {
        const char* tool;
        std::vector<std::string> args;
        int code;
        std::string err;
        std::string enabled;  // of kavortpx afterwards; "" while it has no record
    };
    // Without the init script both tools refuse and leave no record of the unit, so there is no
    // "enabled" value to compare.
    const Step without_script[] = {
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
    // The order matters, as each step starts from the state the one before left: enabled, still
    // enabled after the refused remove, disabled by the forced one, enabled again by --add, and
    // disabled by --del.
    const Step with_script[] = {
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
        const tool_result_t result = tool(step.tool, step.args);
        EXPECT_EQ(result.status.code, step.code);
        EXPECT_EQ(result.err, step.err);
        // Skipped for an empty expectation, since at() throws when the unit has no such key.
        if (!step.enabled.empty()) {
            EXPECT_EQ(stand_ins.unit("kavortpx").at("enabled"), step.enabled);
        }
    };
    for (const Step& step : without_script) {
        run(step);
    }
    write_file("/etc/init.d/kavortpx", "#!/bin/sh\n");
    for (const Step& step : with_script) {
        run(step);
    }
}

TEST(JournalctlStandIn, PrintsMessagesOfTheCommandBetweenBoundsReadInLocalTime) {
    if (!in_sandbox())
        return;
    const stand_ins_t stand_ins;
    // Entry times are in UTC, whatever zone the reader uses; the UTC case below finds this entry
    // with a bound of exactly 06:00:00, so --since includes its own second.
    stand_ins.add_journal_entry("2024-05-01 06:00:00", "rpc.mountd",
                                "successful authentication for IP 10.0.0.5 first");
    // Lies inside the bounds of two cases below and must still be missing from their output,
    // because the _COMM match asks for rpc.mountd.
    stand_ins.add_journal_entry("2024-05-01 06:45:00", "sshd", "someone else");
    stand_ins.add_journal_entry("2024-05-01 07:00:00", "rpc.mountd",
                                "successful authentication for IP 10.0.0.7 second");
    // The same clock time means different moments by zone: 11:29:59 in Kolkata is 05:59:59 UTC,
    // one second before the first entry, so that case prints nothing.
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
        // TZ is set for this one call, so the test process keeps its own time zone.
        const tool_result_t result = tool("/usr/bin/journalctl", args, {{"TZ", c.tz}});
        EXPECT_TRUE(result.succeeded()) << result.error_text();
        EXPECT_EQ(result.out, c.out);
    }
    const tool_result_t unreadable = tool("/usr/bin/journalctl", {"--since=soon", "--output=cat"});
    EXPECT_EQ(unreadable.status.code, 1);
    EXPECT_EQ(unreadable.err, "Failed to parse timestamp: soon\n");
}

TEST(RecordingPassThrough, ShowsTheCallsOfARealExportfsAndFailsOrHidesItWhenTold) {
    test_support::sandbox_options_t options;
    options.recorded_tools = {"exportfs"};
    if (!in_sandbox(options))
        return;
    const stand_ins_t stand_ins;
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string folder = std::string(tmpdir) + "/D";
    ::mkdir(folder.c_str(), 0755);
    EXPECT_TRUE(tool("/usr/sbin/exportfs", {"-o", "rw", "host1:" + folder}).succeeded());
    // Only "rw" was asked for; the other options are the defaults exportfs fills in, which shows
    // that the real program answered.
    EXPECT_EQ(tool("/usr/sbin/exportfs", {"-s"}).out,
              folder + "  host1(sync,wdelay,hide,no_subtree_check,sec=sys,rw,root_squash,no_all_squash)\n");
    EXPECT_EQ(stand_ins.calls(),
              (stand_ins_t::call_list_t{{"exportfs", "-o", "rw", "host1:" + folder}, {"exportfs", "-s"}}));

    // The instruction covers -u alone, so the listing with -s below still works and can show that
    // the export was not removed.
    stand_ins.fail("exportfs", "-u", 1, "exportfs: told to fail\n");
    const tool_result_t failed = tool("/usr/sbin/exportfs", {"-u", "host1:" + folder});
    EXPECT_EQ(failed.status.code, 1);
    EXPECT_EQ(failed.err, "exportfs: told to fail\n");
    EXPECT_NE(tool("/usr/sbin/exportfs", {"-s"}).out, "") << "the failed call reached exportfs";

    stand_ins.make_absent("exportfs");
    EXPECT_EQ(tool("/usr/bin/env", {"exportfs", "-s"}).status.code, 127);
    stand_ins.make_present("exportfs");
    // Clears the earlier calls, so the last list shows just the one made after exportfs came back.
    stand_ins.clear_calls();
    EXPECT_TRUE(tool("/usr/bin/env", {"exportfs", "-s"}).succeeded());
    EXPECT_EQ(stand_ins.calls(), (stand_ins_t::call_list_t{{"exportfs", "-s"}}));
}

TEST(StandInState, AFolderOfTheTestsOwnIsSetBeforeAndReadAfterTheSandbox) {
    // This test stays outside and starts a separate sandbox for one command, so it asks for the
    // environment itself and skips with the reason when there is none.
    const auto& sandbox = test_support::sandbox_environment_t::get();
    if (!sandbox.is_available()) {
        GTEST_SKIP() << sandbox.unavailable_reason();
    }
    // The spaces in the folder's name check that the path is passed on whole.
    test_support::temp_folder_t state("kavor standin state");
    const stand_ins_t stand_ins(state.path());
    // Only "active" is given, not "sub"; the sandboxed systemctl below still answers
    // SubState=running.
    stand_ins.set_unit("nfs-server", {"active=active", "description=set by the test"});
    test_support::sandbox_options_t options;
    options.state_folder = state.path();
    options.absent_tools = {"chkconfig"};
    const test_support::sandbox_run_t run = test_support::run_in_sandbox(
        {"/bin/bash", "-c",
         "systemctl show -p SubState -p Description nfs-server; command -v chkconfig || echo none"},
        options);
    // The shell ends with 0 even though chkconfig is hidden, because the echo after || is its last
    // command and prints "none".
    EXPECT_EQ(run.code, 0) << run.describe();
    EXPECT_EQ(run.out, "SubState=running\nDescription=set by the test\nnone\n");
    EXPECT_EQ(stand_ins.calls(), (stand_ins_t::call_list_t{{"systemctl", "show", "-p", "SubState", "-p",
                                                            "Description", "nfs-server"}}));
}

}  // namespace
