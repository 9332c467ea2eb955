// The two service managers against the sandbox's stand-in systemctl, service and chkconfig, and
// the init system told by the sandbox's process 1.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agents/nfs/servicemgrlib/initv_service_manager.h"
#include "agents/nfs/servicemgrlib/system_service_type.h"
#include "agents/nfs/servicemgrlib/systemd_service_manager.h"
#include "tests/support/sandbox.h"
#include "tests/support/stand_ins.h"
#include "tests/support/what_of.h"

namespace {

using namespace servicemgrlib;
using test_support::stand_ins_t;
using test_support::what_of;
using calls_t = stand_ins_t::call_list_t;

// Given without ".service": the tools receive the name just as it is, while ListServices returns
// the full unit name.
const char kNfs[] = "nfs-server";

// Without these options the sandbox's process 1 is systemd, as the first test below expects.
test_support::sandbox_options_t sys_v() {
    test_support::sandbox_options_t options;
    options.init = test_support::sandbox_init_t::kSysV;
    return options;
}

TEST(SystemdManagerSandbox, IsChosenForASystemdProcessOne) {
    // When this is false the test ends without a failure. What follows changes services and reads
    // process 1, so it must stay behind this check.
    if (!test_support::in_sandbox()) {
        return;
    }
    EXPECT_EQ(GetSystemServiceType(), ESystemServiceType::Systemd);
    EXPECT_NE(std::dynamic_pointer_cast<CSystemdServiceManager>(GetServiceManager()), nullptr);
}

TEST(SystemdManagerSandbox, StartsAndStopsOnlyWhenNeeded) {
    if (!test_support::in_sandbox()) {
        return;
    }
    const stand_ins_t stand_ins;
    const std::shared_ptr<IServiceManager> systemd = GetServiceManager();
    // This first query also goes into the recorded calls, which is why the list below begins with
    // "show".
    EXPECT_EQ(systemd->GetStatus(kNfs), EServiceStatus::Stoped);
    // The service is stopped, so Stop only asks "is-active" and runs nothing else. Of the two
    // Starts that follow, the first asks and starts, the second asks and finds it running.
    systemd->Stop(kNfs);
    systemd->Start(kNfs);
    systemd->Start(kNfs);
    EXPECT_EQ(systemd->GetStatus(kNfs), EServiceStatus::Running);
    // Restart, Reload and Enable do not ask first; each is exactly one run.
    systemd->Restart(kNfs);
    systemd->Reload(kNfs);
    systemd->Enable(kNfs);
    EXPECT_EQ(stand_ins.unit(kNfs).at("enabled"), "enabled");
    systemd->Stop(kNfs);
    // The comparison covers the whole list in order, so an extra run fails it just as a missing
    // one does. The eleven calls are two status queries, four "is-active" checks, and one each of
    // start, restart, reload, enable and stop.
    EXPECT_EQ(stand_ins.calls(), (calls_t{{"systemctl", "show", "-p", "SubState", kNfs},
                                          {"systemctl", "is-active", kNfs},
                                          {"systemctl", "is-active", kNfs},
                                          {"systemctl", "start", kNfs},
                                          {"systemctl", "is-active", kNfs},
                                          {"systemctl", "show", "-p", "SubState", kNfs},
                                          {"systemctl", "restart", kNfs},
                                          {"systemctl", "reload", kNfs},
                                          {"systemctl", "enable", kNfs},
                                          {"systemctl", "is-active", kNfs},
                                          {"systemctl", "stop", kNfs}}));

    // The unit that is not found must be left out of the listing, so one service remains. It reads
    // as Stoped because of the Stop above.
    stand_ins.set_unit("ghost", {"load=not-found"});
    const std::vector<SServiceInfo> services = systemd->ListServices();
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0].name, "nfs-server.service");
    EXPECT_EQ(services[0].description, "NFS server and services");
    EXPECT_EQ(services[0].status, EServiceStatus::Stoped);
}

TEST(SystemdManagerSandbox, AFailedStartCarriesTheToolsTextAndBothContexts) {
    if (!test_support::in_sandbox()) {
        return;
    }
    const stand_ins_t stand_ins;
    // Only "start" is made to fail. "is-active" still answers that the service is not running, so
    // Start gets as far as the failing run.
    stand_ins.fail("systemctl", "start", 1, "Job for nfs-server.service failed.\n");
    CSystemdServiceManager systemd;
    // The text grows from the inside out: the runner's error with code and output, the runner's
    // own context, then that of Start. The tool's line feed is kept inside the brackets.
    EXPECT_EQ(what_of([&] { systemd.Start(kNfs); }),
              "Failed to run command [systemctl start nfs-server], error code [1], error [Job for "
              "nfs-server.service "
              "failed.\n].\n--tr:Failed to run command [systemctl start nfs-server]\n--tr:Failed to start "
              "service [nfs-server]");
    // Without systemctl the service counts as not running: Stop does nothing, Start fails.
    stand_ins.make_absent("systemctl");
    // The check cannot be executed and gives code 2; as anything but 0 means not running, Stop
    // returns without an error.
    systemd.Stop(kNfs);
    // Start makes the same check, goes on, and its own run then fails. The code 2 is the errno of
    // the failed exec, not an exit code chosen by systemctl.
    EXPECT_EQ(
        what_of([&] { systemd.Start(kNfs); }),
        "Failed to run command [systemctl start nfs-server], error code [2], error [Failed to execute "
        "[systemctl] in child process (errno: 2): No such file or directory.].\n--tr:Failed to run command "
        "[systemctl start nfs-server]\n--tr:Failed to start service [nfs-server]");
}

TEST(InitVManagerSandbox, IsChosenForAnInitProcessOneAndMapsStatusCodes) {
    if (!test_support::in_sandbox(sys_v())) {
        return;
    }
    EXPECT_EQ(GetSystemServiceType(), ESystemServiceType::InitV);
    const std::shared_ptr<IServiceManager> sysv = GetServiceManager();
    // An assertion that ends the test, since the expected calls below hold for this manager only.
    ASSERT_NE(std::dynamic_pointer_cast<CInitVServiceManager>(sysv), nullptr);
    const stand_ins_t stand_ins;

    EXPECT_EQ(sysv->GetStatus(kNfs), EServiceStatus::Stoped);
    sysv->Stop(kNfs);
    sysv->Start(kNfs);
    sysv->Start(kNfs);
    sysv->Restart(kNfs);
    sysv->Enable(kNfs);
    sysv->Disable(kNfs);
    // "service" and "chkconfig" take the name before the verb, the reverse of systemctl. The
    // status runs belong to GetStatus, Stop and the two Starts; the second Start finds the service
    // running and adds no "start". Enable and Disable go to chkconfig as "on" and "off".
    EXPECT_EQ(stand_ins.calls(), (calls_t{{"service", kNfs, "status"},
                                          {"service", kNfs, "status"},
                                          {"service", kNfs, "status"},
                                          {"service", kNfs, "start"},
                                          {"service", kNfs, "status"},
                                          {"service", kNfs, "restart"},
                                          {"chkconfig", kNfs, "on"},
                                          {"chkconfig", kNfs, "off"}}));

    // Exit code 4 is no state: GetStatus fails, Start goes ahead, Stop does nothing.
    stand_ins.fail("service", "status", 4, "nfs-server: status unknown\n");
    // The code and the tool's text are both in the message, with the line feed kept, so an unclear
    // status can be traced to what the tool said.
    EXPECT_EQ(
        what_of([&] { sysv->GetStatus(kNfs); }),
        "Failed to get service [nfs-server] status, error code [4], error [nfs-server: status unknown\n].\n"
        "--tr:Failed to get InitV service [nfs-server] status");
    // Dropped so that the next comparison sees the runs of Stop and Start alone, without the
    // failed GetStatus.
    stand_ins.clear_calls();
    sysv->Stop(kNfs);
    sysv->Start(kNfs);
    // One status run is from Stop, which ends there; the other is from Start, which takes code 4
    // as not running and starts the service.
    EXPECT_EQ(
        stand_ins.calls(),
        (calls_t{{"service", kNfs, "status"}, {"service", kNfs, "status"}, {"service", kNfs, "start"}}));

    // Enable needs chkconfig and nothing else, so the error names that tool, again with errno 2 as
    // the code.
    stand_ins.make_absent("chkconfig");
    EXPECT_EQ(
        what_of([&] { sysv->Enable(kNfs); }),
        "Failed to run command [chkconfig nfs-server on], error code [2], error [Failed to execute "
        "[chkconfig] "
        "in child process (errno: 2): No such file or directory.].\n--tr:Failed to run command [chkconfig "
        "nfs-server on]\n--tr:Failed to enable service [nfs-server]");
}

}  // namespace
