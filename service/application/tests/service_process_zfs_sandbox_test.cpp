// The service process as the supervisor runs it and as it ends, in the sandbox with its fixed
// paths: kavortpx and the real agents in "/opt/kavor/tpx", a zfs-fuse pool made inside, the
// database and the logs in the test's folder (service/tests/agents_sandbox_test.h).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <boost/make_shared.hpp>

#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/streams/closeable_dev.h"
#include "CommonLib/text/guid.h"
#include "CommonLib/threads/child_process.h"
#include "mtl/mtl_command_args.h"
#include "mtl/mtl_feature_set.h"
#include "network/tests/net_test_support.h"
#include "platform/zfs/tool_runner.h"
#include "service/application/supervisor.h"
#include "service/application/tests/tpx_program.h"
#include "service/certs/tests/cert_store_test_support.h"
#include "service/database/datasets_table.h"
#include "service/database/share_info.h"
#include "service/database/share_operations_table.h"
#include "service/database/shares_table.h"
#include "service/database/snapshots_table.h"
#include "service/storage/operation_record.h"
#include "service/storage/storage_manager.h"
#include "service/tests/agents_sandbox_test.h"
#include "tests/support/file_text.h"
#include "tests/support/file_wait.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"
#include "tests/support/zfs_test_environment.h"

namespace {

using test_support::holds_in_order;
using test_support::read_file;

// The first column of the rows `sql` gives on the database file, each followed by "\n".
std::string sql_rows(const std::string& db, const std::string& sql) {
    sqlite3* connection = nullptr;
    std::string rows;
    if (sqlite3_open_v2(db.c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_exec(
            connection, sql.c_str(),
            [](void* out, int, char** values, char**) {
                *static_cast<std::string*>(out) += std::string(values[0] != nullptr ? values[0] : "") + "\n";
                return 0;
            },
            &rows, nullptr);
    }
    sqlite3_close(connection);
    return rows;
}

bool has_text(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A server pair made now as the store's, which the command server needs to start.
void install_server_pair() {
    test_support::make_directory("/etc/kavor");
    test_support::make_directory("/etc/kavor/certs");
    test_support::make_directory("/etc/kavor/certs/client");
    test_support::write_pem_pair(test_support::TestIdentity::SelfSigned(test_support::CertSpec()),
                                 "/etc/kavor/certs");
}

// "ServicePort = <a port free now>": each run its own, as parallel runs would clash on the
// default and a busy port holds the listener in its retries.
std::string free_service_port_line() {
    return "ServicePort = " + std::to_string(test_support::closed_port()) + "\n";
}

// kavortpx with `params` as a child of the test; its standard error into `err` when given.
boost::shared_ptr<posix::CChildProcess> start_tpx(posix::CChildProcess::SStartParams params,
                                                  const boost::shared_ptr<std::string>& err) {
    params.SetLogCommandLine(false);
    auto child = boost::make_shared<posix::CChildProcess>(test_support::kTpxProgram, params);
    if (err) {
        child->StartStderrReading(err);
    }
    return child;
}

class ServiceProcessSandboxTest : public test_support::AgentsSandboxTest {
protected:
    test_support::sandbox_options_t sandbox_options() const override {
        test_support::sandbox_options_t options = AgentsSandboxTest::sandbox_options();
        options.tpx_files.push_back(KAVOR_TPX);
        return options;
    }

    // Inside, with the store's group and the program's configuration beside it: the test's
    // folder for the logs and the database, FIPS off (no provider here) and a supervisor that
    // restarts its child.
    bool service_inside() {
        if (!inside()) {
            return false;
        }
        EXPECT_EQ(std::system("groupadd --system kavor-grp-certs"), 0);
        install_server_pair();
        test_support::write_file(
            "/opt/kavor/tpx/KavorTpxConfig",
            "FipsMode = no\nBaseLogPath = " + folder() + "\nDatabasePath = " + database_path() +
                "\nMaxRestartCount = 3\nRestartTimeoutSec = 1\nRestartCountResetTimeoutSec = 60\n" +
                free_service_port_line());
        return true;
    }

    std::string service_log_path() const { return folder() + "/KavorTpxSvc.log"; }

    // The service installed for the sandbox's init system `init` and run through it as an
    // operator does.
    void StartRestartWithPurgedbAndStop(test_support::sandbox_init_t init);

    void zfs(const std::vector<std::string>& arguments) {
        const zfsstandin::tool_result_t run = zfsstandin::run_tool(zfsstandin::kRealZfs, arguments);
        ASSERT_TRUE(run.succeeded()) << run.err;
    }
};

TEST_F(ServiceProcessSandboxTest, TheSupervisedServiceSynchronisesWithZfsAndStopsWithBothPidFilesEmptied) {
    if (!service_inside()) {
        return;
    }
    const std::string dataset = pool().name() + "/kept";
    zfs({"create", dataset});
    zfs({"snapshot", dataset + "@first"});
    database::StoreShare(
        SShareInfo(guid::guid_t::Create(), dataset, dataset, "", "host1", "off", false, "", true),
        database_path());

    const auto err = boost::make_shared<std::string>();
    const auto supervisor =
        start_tpx(posix::CChildProcess::SStartParams(logging::dbg_section(), {"--run-service"}, true), err);
    ASSERT_TRUE(test_support::wait_for_file_text(service_log_path(), "Synchronize storage with ZFS..."))
        << read_file(service_log_path());
    const pid_t service = std::atoi(read_file("/var/run/kavortpx.pid").c_str());
    ASSERT_GT(service, 0);
    EXPECT_EQ(std::atoi(read_file("/var/run/kavortpxsupervisor.pid").c_str()), supervisor->GetPid());

    // The stop may come while the start-up still runs: it is kept, and the start-up completes.
    const test_support::program_run_t stop = test_support::run_tpx({"--stop-service"});
    EXPECT_EQ(stop.code, 0) << stop.err;
    EXPECT_EQ(supervisor->WaitForExit(), 0) << *err;
    EXPECT_EQ(::kill(service, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(read_file("/var/run/kavortpx.pid"), "");
    EXPECT_EQ(read_file("/var/run/kavortpxsupervisor.pid"), "");

    const std::string log = read_file(service_log_path());
    EXPECT_TRUE(holds_in_order(
        log,
        {"tpx      | Starting task scheduler\n", "tpx      | TaskScheduler: loaded 1 shares\n",
         "tpx      | Synchronize storage with ZFS...\n", "Processing snapshot " + dataset + "@first, used ",
         "tpx      | MTL server: is up and running\n", "tpx      | KavorTpx process stopping...\n",
         "tpx      | Notification [true] was sent\n", "tpx      | Stop task scheduler\n",
         "Ctrl-C thread stopped.\n"}));
    EXPECT_FALSE(has_text(log, "ERR |")) << log;
    const std::string supervisor_log = read_file(folder() + "/KavorTpxSupervisor.log");
    // The stop reaches the supervisor too: it ends as asked, whether it read the service process's
    // notification before its own stop cut the wait or not.
    EXPECT_TRUE(has_text(supervisor_log, "Received notification [true]\n") ||
                has_text(supervisor_log, "A stop was requested: stopping the service process\n"))
        << supervisor_log;
    EXPECT_FALSE(has_text(supervisor_log, "Fatal error")) << supervisor_log;
    EXPECT_FALSE(has_text(supervisor_log, "Error occurred")) << supervisor_log;
    EXPECT_FALSE(has_text(supervisor_log, "Restarting child process")) << supervisor_log;

    // What the synchronisation recorded from ZFS.
    EXPECT_TRUE(database::LoadDataset(dataset, database_path()));
    const std::vector<SSnapshotInfo> snapshots = database::LoadSnapshots(dataset, database_path());
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].snapshot, "first");
    EXPECT_EQ(snapshots[0].status, ESnapshotStatus::NotSync);
}

// The service installed for the sandbox's init system and run through it as an operator does:
// --start returns once the service serves, --restart --purgedb starts it again on an empty
// database, --stop ends it cleanly with the restart keys at their defaults.
void ServiceProcessSandboxTest::StartRestartWithPurgedbAndStop(test_support::sandbox_init_t init) {
    using test_support::run_tpx;
    const bool systemd = init == test_support::sandbox_init_t::kSystemd;
    const std::string database = database_path();
    const std::string service_log = service_log_path();
    // The restart keys at their defaults: a stop asked for must still end the supervisor cleanly.
    const std::string config = "/opt/kavor/tpx/KavorTpxConfig";
    test_support::write_file(
        config, "FipsMode = no\nBaseLogPath = " + folder() + "\nDatabasePath = " + database + "\n");
    test_support::install_tpx_scripts();
    const std::string port = std::to_string(test_support::closed_port());
    ASSERT_EQ(run_tpx({"--install", port}).code, 0);
    // Both init systems give a service a clean environment: systemd's unit a drop-in, the init
    // script its /etc/default file, naming the ZFS stand-ins.
    const std::string path = test_support::zfs_test_environment_t::path_with_front_command();
    const std::string library = test_support::zfs_test_environment_t::stand_in_library_folder();
    if (systemd) {
        test_support::make_directory("/etc/systemd/system/kavortpx.service.d");
        test_support::write_file(
            "/etc/systemd/system/kavortpx.service.d/zfs-standins.conf",
            "[Service]\nEnvironment=\"PATH=" + path + "\" \"LD_LIBRARY_PATH=" + library + "\"\n");
    } else {
        test_support::write_file("/etc/default/kavortpx",
                                 "PATH='" + path + "'\nLD_LIBRARY_PATH='" + library + "'\n");
    }
    const auto state = [systemd] {
        if (systemd) {
            return test_support::run_program("/usr/bin/systemctl", {"is-active", "kavortpx"}).out;
        }
        return std::string(test_support::run_program("/usr/sbin/service", {"kavortpx", "status"}).code == 0
                               ? "active\n"
                               : "inactive\n");
    };

    // The start returns once the service serves: the log holds the line of its command server,
    // after the descriptor limit the unit or the script gives it.
    const std::vector<std::string> serving = {
        "tpx      | Descriptor limit (RLIMIT_NOFILE): soft [16384], hard [16384]\n",
        "tpx      | MTL server: is up and running\n"};
    test_support::program_run_t run = run_tpx({"--start"});
    ASSERT_EQ(run.code, 0) << run.err << read_file(service_log);
    std::string log = read_file(service_log);
    EXPECT_TRUE(holds_in_order(log, serving)) << log;
    EXPECT_EQ(state(), "active\n");
    EXPECT_TRUE(has_text(read_file(config), "CreatedDatabasePath = " + database + "\n"));

    // A share only the old database knows; restart with purgedb: the new start makes an empty one.
    const std::string dataset = pool().name() + "/forgotten";
    database::StoreShare(
        SShareInfo(guid::guid_t::Create(), dataset, dataset, "", "host1", "off", false, "", true), database);
    const size_t first_run = log.size();
    run = run_tpx({"--restart", "--purgedb"});
    ASSERT_EQ(run.code, 0) << run.err << read_file(service_log);
    log = read_file(service_log);
    EXPECT_TRUE(holds_in_order(log.substr(std::min(first_run, log.size())), serving)) << log;
    EXPECT_FALSE(has_text(log, "while the service made its database there before")) << log;
    EXPECT_TRUE(database::LoadShares(database).empty());
    EXPECT_TRUE(has_text(read_file(config), "CreatedDatabasePath = " + database + "\n"));
    EXPECT_EQ(state(), "active\n");

    // The stop asked for ends the supervisor with exit code 0: under systemd the unit is
    // inactive, not failed.
    run = run_tpx({"--stop"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(state(), "inactive\n");
    const std::string supervisor_log = read_file(folder() + "/KavorTpxSupervisor.log");
    EXPECT_FALSE(has_text(supervisor_log, "Fatal error")) << supervisor_log;
    EXPECT_FALSE(has_text(supervisor_log, "has been exhausted")) << supervisor_log;
    // Each service process told its manager once it served (the logs are whole once it ended).
    log = read_file(service_log);
    const std::string told = "tpx      | The service manager was told that the service serves (READY=1)\n";
    EXPECT_TRUE(holds_in_order(log, {serving[1], told, serving[1], told})) << log;
    EXPECT_EQ(read_file("/var/run/kavortpx.pid"), "");
    EXPECT_EQ(read_file("/var/run/kavortpxsupervisor.pid"), "");
}

TEST_F(ServiceProcessSandboxTest,
       UnderSystemdTheStartWaitsUntilTheServiceServesAndRestartWithPurgedbStartsEmpty) {
    if (service_inside()) {
        StartRestartWithPurgedbAndStop(test_support::sandbox_init_t::kSystemd);
    }
}

// The same service under SysV init: the stand-in of service runs the installed init script.
class ServiceProcessSysVSandboxTest : public ServiceProcessSandboxTest {
protected:
    test_support::sandbox_options_t sandbox_options() const override {
        test_support::sandbox_options_t options = ServiceProcessSandboxTest::sandbox_options();
        options.init = test_support::sandbox_init_t::kSysV;
        return options;
    }
};

TEST_F(ServiceProcessSysVSandboxTest,
       UnderSysVTheStartWaitsUntilTheServiceServesAndRestartWithPurgedbStartsEmpty) {
    if (service_inside()) {
        StartRestartWithPurgedbAndStop(test_support::sandbox_init_t::kSysV);
    }
}

TEST_F(ServiceProcessSandboxTest, AMalformedOrGoneChannelFailsOnlyAtShutdown) {
    if (!service_inside()) {
        return;
    }
    struct case_t {
        const char* name;
        std::vector<std::string> arguments;  // empty: the pipe pair, its read end closed before the stop
        std::string failure;
    };
    const case_t cases[] = {
        {"one number", {"--service-process", "5"}, "Invalid tokens length."},
        {"three numbers", {"--service-process", "1:2:3"}, "Invalid tokens length."},
        // SIGPIPE is logged and ignored: the write to a supervisor that has gone fails with EPIPE.
        {"no reader", {}, "Failed to write data into pipe."},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(service_log_path().c_str());
        posix::CChildProcess::SStartParams params(logging::dbg_section(), c.arguments, !c.arguments.empty());
        if (c.arguments.empty()) {
            params.SetPipeOption("--service-process");
        }
        const auto err =
            c.arguments.empty() ? boost::shared_ptr<std::string>() : boost::make_shared<std::string>();
        const auto service = start_tpx(params, err);
        ASSERT_TRUE(test_support::wait_for_file_text(service_log_path(), "Synchronize storage with ZFS..."))
            << read_file(service_log_path());
        if (c.arguments.empty()) {
            dynamic_cast<io::closeable_dev_t&>(*service->GetIoDev()).close();
        }
        ASSERT_EQ(::kill(service->GetPid(), SIGTERM), 0);
        // Killed by SIGPIPE, the wait would throw "Child process has been terminated by signal [13].".
        EXPECT_EQ(service->WaitForExit(), 1);
        if (err) {
            EXPECT_EQ(*err, std::string(test_support::kTpxProgram) + ": " + c.failure + "\n");
        }
        const std::string log = read_file(service_log_path());
        EXPECT_TRUE(holds_in_order(
            log, {"tpx      | Synchronize storage with ZFS...\n",
                  "tpx      | MTL server: is up and running\n", "tpx      | KavorTpx process stopping...\n",
                  "tpx      | ERR |Fatal error\n", c.failure + "\n"}));
        EXPECT_FALSE(has_text(log, "Notification [")) << log;
        EXPECT_EQ(read_file("/var/run/kavortpx.pid"), "");
    }
}

// A move that a killed service left after ZFS moved the dataset: the old mount point is still
// exported over the folder the dataset left. The next start completes it before the scheduler
// loads the share and before the first call. A damaged record beside it (its time does not read)
// stopped every start: it is set aside, named in the log, and the service serves.
TEST_F(ServiceProcessSandboxTest,
       TheStartCompletesAMoveAKilledServiceLeftAndSetsADamagedRecordAsideBeforeItServes) {
    if (!service_inside()) {
        return;
    }
#ifndef KAVOR_NFS_AGENT
    GTEST_SKIP() << "the NFS agent kavornfsagent is not built";
#endif
    const std::string dataset = pool().name() + "/moved";
    const std::string from = folder() + "/from";
    const std::string to = folder() + "/to";
    const SShareInfo share =
        storage::CreateShare(dataset, dataset, {"host1"}, boost::none, boost::none, from, "", true, true);
    {
        // As the move of a service killed there: its record stays, marked running.
        storage::operation_record_t cut(
            storage::update_share_record(share, boost::none, boost::none, to, "", true));
        cut.leave_open();
        storage::UpdateStoredDataset(dataset, boost::none, boost::none, to);
    }
    SShareInfo damaged = share;
    damaged.dataset = pool().name() + "/damaged";
    database::store_share_operation(storage::restore_record(damaged, "b1"), database_path());
    sql_rows(database_path(),
             "UPDATE ShareOperations SET started_time='not a time' WHERE dataset='" + damaged.dataset + "';");

    posix::CChildProcess::SStartParams params(logging::dbg_section(), {}, false);
    params.SetPipeOption("--service-process");
    const auto service = start_tpx(params, nullptr);
    ASSERT_TRUE(test_support::wait_for_file_text(service_log_path(), "MTL server: is up and running"))
        << read_file(service_log_path());
    const std::string exported = zfsstandin::run_tool("/usr/sbin/exportfs", {"-s"}).out;
    ASSERT_EQ(::kill(service->GetPid(), SIGTERM), 0);
    EXPECT_TRUE(WaitForNotification(service->GetIoDev()));
    EXPECT_EQ(service->WaitForExit(), 0);

    EXPECT_EQ(database::LoadShare(dataset, database_path())->mountPoint, to);
    EXPECT_TRUE(database::load_share_operations(database_path()).empty());
    const auto listed = [](const std::string& path) {
        std::string text;
        for (const char c : path) {
            text += c == ' ' ? std::string("\\040") : std::string(1, c);
        }
        return text + "  ";
    };
    EXPECT_TRUE(has_text(exported, listed(to) + "host1(")) << exported;
    EXPECT_FALSE(has_text(exported, listed(from))) << exported;
    const std::string log = read_file(service_log_path());
    EXPECT_TRUE(holds_in_order(
        log, {" of RestoreFromSnapshot of share " + damaged.dataset +
                  " does not read and is set aside: Unable to convert string [not a time]",
              "tpx      | Completing the unfinished UpdateShare of share " + dataset,
              "tpx      | Completed the unfinished UpdateShare of share " + dataset + "\n",
              "tpx      | Starting task scheduler\n", "tpx      | MTL server: is up and running\n"}))
        << log;
    EXPECT_EQ(sql_rows(database_path(), "SELECT dataset FROM ShareOperationsSetAside;"),
              damaged.dataset + "\n");
}

TEST(ServiceProcessScriptedSandbox, AStopRequestMadeDuringTheStartUpEndsTheProcessOnceTheStartUpIsDone) {
    // The ZFS agent at its fixed path is the scripted one, which holds the synchronisation's
    // listing at a gate until the test opens it.
    test_support::temp_folder_t folder("kavor service process start-up");
    const std::string wrapper = folder.path() + "/kavorzfsagent";
    test_support::write_file(wrapper,
                             "#!/bin/sh\nKAVOR_SCRIPTED_AGENT_SCRIPT=\"$KAVOR_TEST_AGENT_SCRIPT\" "
                             "KAVOR_SCRIPTED_AGENT_RECORD=\"$KAVOR_TEST_AGENT_SCRIPT.record\" exec '" +
                                 std::string(KAVOR_SCRIPTED_AGENT) + "' \"$@\"\n");
    ASSERT_EQ(::chmod(wrapper.c_str(), 0755), 0);
    test_support::sandbox_options_t options = test_support::tpx_sandbox();
    options.tpx_files.push_back(wrapper);
    if (!test_support::in_sandbox(options)) {
        return;
    }
    ASSERT_EQ(std::system("groupadd --system kavor-grp-certs"), 0);
    install_server_pair();
    const std::string log_path = folder.path() + "/KavorTpxSvc.log";
    test_support::write_file("/opt/kavor/tpx/KavorTpxConfig",
                             "FipsMode = no\nBaseLogPath = " + folder.path() + "\nDatabasePath = " +
                                 folder.path() + "/tpx.db.sqlite\n" + free_service_port_line());
    const std::string gate = folder.path() + "/gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    auto listing = mtl::CMTLCommandArgs::Create();
    listing->SetMtlArgsArray("datasets", boost::make_shared<std::vector<mtl::CMTLCommandArgs::ptr_t>>());
    const std::string script = folder.path() + "/script";
    test_support::write_file(script, "pid\nprompt\nread 2\ngate " + gate + "\nok " +
                                         listing->ToXml(*mtl::CMtlFeatureSet::CreateLocal()) + "\nserve\n");
    ASSERT_EQ(::setenv("KAVOR_TEST_AGENT_SCRIPT", script.c_str(), 1), 0);

    posix::CChildProcess::SStartParams params(logging::dbg_section(), {}, false);
    params.SetPipeOption("--service-process");
    const auto service = start_tpx(params, nullptr);
    // The listing was asked for: the start-up waits at the gate while the stop request comes.
    ASSERT_TRUE(test_support::wait_for_file_text(script + ".record", "ListDatasets")) << read_file(log_path);
    ASSERT_EQ(::kill(service->GetPid(), SIGTERM), 0);
    ASSERT_TRUE(test_support::wait_for_file_text(log_path, "Processing CtrlC signal."))
        << read_file(log_path);
    const int opener = ::open(gate.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(opener, 0);
    ::close(opener);

    EXPECT_TRUE(WaitForNotification(service->GetIoDev()));
    EXPECT_EQ(service->WaitForExit(), 0);
    const std::string log = read_file(log_path);
    EXPECT_TRUE(holds_in_order(
        log, {"tpx      | Synchronize storage with ZFS...\n", "Processing CtrlC signal.\n",
              "tpx      | MTL server: is up and running\n", "tpx      | KavorTpx process stopping...\n",
              "tpx      | Notification [true] was sent\n", "tpx      | Stop task scheduler\n"}));
    EXPECT_FALSE(has_text(log, "ERR |")) << log;
    EXPECT_EQ(read_file("/var/run/kavortpx.pid"), "");
}

}  // namespace
