// The three programs together, installed as an operator installs them and called as the central
// backup server calls them: in the sandbox under SysV init, kavortpx and the real agents in
// "/opt/kavor/tpx", the server pair and the client's certificate installed with kavortpx, the
// service started by "/etc/init.d/kavortpx start", on a zfs-fuse pool made inside, and every
// call made over TLS by test_support::tpx_client_t. Effects are checked with zfs, exportfs and
// the state database.
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/threads/child_process.h"
#include "network/tests/net_test_support.h"
#include "platform/zfs/tool_runner.h"
#include "service/application/supervisor.h"
#include "service/application/tests/tpx_program.h"
#include "service/certs/tests/cert_store_test_support.h"
#include "service/database/datasets_table.h"
#include "service/database/session_info.h"
#include "service/database/session_table.h"
#include "service/database/share_info.h"
#include "service/database/shares_table.h"
#include "service/database/snapshots_table.h"
#include "service/tests/agents_sandbox_test.h"
#include "tests/support/file_text.h"
#include "tests/support/file_wait.h"
#include "tests/support/process_end.h"
#include "tests/support/test_certificates.h"
#include "tests/support/tpx_client.h"

namespace {

using test_support::holds_in_order;
using test_support::read_file;
using test_support::run_tpx;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The policy every share of these tests is created and updated with: both tasks run by hand. A
// share without a policy of its own gets the default, a backup and a pruning every 2 hours on the
// local clock's even hours, and a test whose run spans one would meet a snapshot it did not take
// (or a send of it) in the middle of its calls.
const std::string kHandRunPolicy =
    "policy=<PolicyInfo>"
    "<Task Name=\"BackupTask\"><Schedule RunManually=\"true\" ResumeMissedBackup=\"false\" /></Task>"
    "<Task Name=\"RetentionTask\"><Schedule RunManually=\"true\" ResumeMissedBackup=\"false\" /></Task>"
    "</PolicyInfo>";

// Waits until the wall clock's whole second is later than that of `before`: a loop backup's target
// is named after the share and the second it starts in.
void wait_for_next_second(std::chrono::system_clock::time_point before) {
    std::this_thread::sleep_until(std::chrono::time_point_cast<std::chrono::seconds>(before) +
                                  std::chrono::seconds(1));
}

// Standard output of a shell command line made of fixed words and the test's own names.
std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) != 0) {
        out.append(buffer, n);
    }
    ::pclose(pipe);
    return out;
}

// A path as exportfs prints it: a blank as "\040".
std::string exported(const std::string& path) {
    std::string out;
    for (const char c : path) {
        out += c == ' ' ? std::string("\\040") : std::string(1, c);
    }
    return out;
}

pid_t pid_in(const std::string& path) {
    return static_cast<pid_t>(std::atoi(read_file(path).c_str()));
}

// The pids of the running processes whose program is `path` (in the sandbox's PID namespace, so
// only the test's own).
std::vector<pid_t> pids_of(const std::string& path) {
    std::vector<pid_t> pids;
    for (const std::string& line : {output_of("ls /proc")}) {
        size_t begin = 0;
        while (begin < line.size()) {
            const size_t end = line.find('\n', begin);
            const std::string entry = line.substr(begin, end - begin);
            begin = end == std::string::npos ? line.size() : end + 1;
            if (entry.empty() || entry.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            char target[4096] = {};
            const std::string exe = "/proc/" + entry + "/exe";
            const ssize_t n = ::readlink(exe.c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, static_cast<size_t>(n)) == path) {
                pids.push_back(static_cast<pid_t>(std::atoi(entry.c_str())));
            }
        }
    }
    return pids;
}

bool process_gone(pid_t pid) {
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

// Inside the sandbox, where "/sbin" is a private copy: while it lives, zfs-fuse's `zfs` stops
// before a `SUBCOMMAND ... ARGUMENT ...` call (`snapshot`, `mount` or `send` of one name; the
// agents and the front command reach each only through it) until pass() or fail(), and says so in
// "<gate>.reached". Every other call goes straight on to the real tool.
class zfs_gate_t {
public:
    zfs_gate_t(const std::string& subcommand, const std::string& argument, const std::string& gate)
        : gate_(gate) {
        EXPECT_EQ(::mkfifo(gate_.c_str(), 0600), 0) << gate_;
        EXPECT_EQ(std::rename(kZfs, kMoved), 0) << kZfs;
        test_support::write_file(
            kZfs, "#!/bin/sh\nfor a in \"$@\"; do\n  if [ \"$1\" = " + subcommand + " ] && [ \"$a\" = '" +
                      argument + "' ]; then\n    echo reached >'" + gate_ + ".reached'\n    read word <'" +
                      gate_ + "'\n    [ \"$word\" = pass ] || exit 1\n  fi\ndone\nexec " + kMoved +
                      " \"$@\"\n");
        EXPECT_EQ(::chmod(kZfs, 0755), 0);
    }
    ~zfs_gate_t() { std::rename(kMoved, kZfs); }
    zfs_gate_t(const zfs_gate_t&) = delete;
    zfs_gate_t& operator=(const zfs_gate_t&) = delete;

    bool wait_reached() const { return test_support::wait_for_file_text(gate_ + ".reached", "reached"); }
    // The waiting call goes on, or fails with exit code 1 without running.
    void pass() const { say("pass"); }
    void fail() const { say("fail"); }

private:
    // The writer's open waits for the reader's.
    void say(const char* word) const {
        FILE* writer = std::fopen(gate_.c_str(), "w");
        ASSERT_NE(writer, nullptr) << gate_;
        std::fprintf(writer, "%s\n", word);
        std::fclose(writer);
    }

    static constexpr const char* kZfs = "/sbin/zfs";
    static constexpr const char* kMoved = "/sbin/zfs.behind-gate";
    std::string gate_;
};

class ServiceEndToEndTest : public test_support::AgentsSandboxTest {
protected:
    static constexpr const char* kServicePid = "/var/run/kavortpx.pid";
    static constexpr const char* kSupervisorPid = "/var/run/kavortpxsupervisor.pid";

    test_support::sandbox_options_t sandbox_options() const override {
        test_support::sandbox_options_t options = AgentsSandboxTest::sandbox_options();
        options.init = test_support::sandbox_init_t::kSysV;
        options.tpx_files.push_back(KAVOR_TPX);
        return options;
    }

    // Inside: the service installed and started as an operator does it, up and listening.
    bool service_started() {
        if (!inside()) {
            return false;
        }
        installing_ = true;
        EXPECT_EQ(std::system("groupadd --system kavor-grp-certs"), 0);
        test_support::install_tpx_scripts();
        server_ = std::make_unique<test_support::TestIdentity>(
            test_support::TestIdentity::SelfSigned(test_support::CertSpec()));
        for (const char* name : {"client", "stranger"}) {
            const test_support::TestIdentity identity =
                test_support::TestIdentity::SelfSigned(test_support::CertSpec());
            identity.cert.WritePem(folder() + "/" + name + ".pem");
            identity.key.WritePrivatePem(folder() + "/" + name + ".key");
        }
        test_support::write_pem_pair(*server_, folder());
        port_ = static_cast<uint16_t>(test_support::closed_port());
        test_support::write_file("/opt/kavor/tpx/KavorTpxConfig",
                                 "FipsMode = no\nBaseLogPath = " + folder() +
                                     "\nDatabasePath = " + database_path() +
                                     "\nMaxRestartCount = 3\nRestartTimeoutSec = 1\n"
                                     "RestartCountResetTimeoutSec = 60\n");
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"--install-server-certificate", folder() + "/cert.pem", "--key",
                                       folder() + "/key.pem"},
              std::vector<std::string>{"--install-certificate", folder() + "/client.pem"},
              std::vector<std::string>{"--install", std::to_string(port_)}}) {
            const test_support::program_run_t run = run_tpx(command);
            EXPECT_EQ(run.code, 0) << command[0] << ": " << run.err;
        }
        EXPECT_EQ(std::system("/etc/init.d/kavortpx start"), 0);
        EXPECT_TRUE(test_support::wait_for_file_text(service_log(), "MTL server: is up and running"))
            << read_file(service_log());
        return !HasFailure();
    }

    // A failed test shows the logs of the service and its supervisor, which go with its folder.
    void TearDown() override {
        if (installing_ && HasFailure()) {
            for (const std::string& log : {service_log(), supervisor_log()}) {
                std::printf("----- %s:\n%s----- end of %s\n", log.c_str(), read_file(log).c_str(),
                            log.c_str());
            }
        }
        AgentsSandboxTest::TearDown();
    }

    std::string service_log() const { return folder() + "/KavorTpxSvc.log"; }
    std::string supervisor_log() const { return folder() + "/KavorTpxSupervisor.log"; }

    std::unique_ptr<test_support::tpx_client_t> connect(const std::string& name = "client") const {
        test_support::tpx_client_options_t options;
        options.port = port_;
        options.certificate_path = folder() + "/" + name + ".pem";
        options.key_path = folder() + "/" + name + ".key";
        options.server_fingerprint = test_support::sha1_fingerprint(server_->cert);
        return std::make_unique<test_support::tpx_client_t>(options);
    }

    // The "rpcResult" of a call that must succeed.
    std::string call(test_support::tpx_client_t& client, const std::string& method,
                     const std::vector<std::string>& items = {}) {
        const test_support::tpx_answer_t answer = client.do_rpc(method, test_support::make_rpc_args(items));
        EXPECT_FALSE(answer.failed) << method << ": " << answer.exception;
        EXPECT_FALSE(test_support::rpc_result_reports_failure(answer.rpc_result))
            << method << ": " << answer.rpc_result;
        return answer.rpc_result;
    }

    std::string zfs(const std::vector<std::string>& arguments) {
        const zfsstandin::tool_result_t run = zfsstandin::run_tool(zfsstandin::kRealZfs, arguments);
        EXPECT_TRUE(run.succeeded()) << run.err;
        return run.out;
    }

    // The stop as an operator makes it: both stop lines, both processes gone, both pid files
    // empty.
    void stop_service() {
        const pid_t service = pid_in(kServicePid);
        const pid_t supervisor = pid_in(kSupervisorPid);
        EXPECT_EQ(std::system("/etc/init.d/kavortpx stop"), 0);
        EXPECT_TRUE(test_support::wait_for_file_text(service_log(), "Notification [true] was sent"));
        EXPECT_TRUE(holds_in_order(read_file(service_log()), {"tpx      | MTL server: is up and running\n",
                                                              "tpx      | KavorTpx process stopping...\n",
                                                              "tpx      | Notification [true] was sent\n"}));
        // A process that has emptied its pid file may still be on its way out.
        EXPECT_TRUE(test_support::wait_process_end(supervisor, 60000));
        // The supervisor ends after its child: the child is gone once the supervisor is.
        EXPECT_TRUE(process_gone(service));
        EXPECT_EQ(read_file(kServicePid), "");
        EXPECT_EQ(read_file(kSupervisorPid), "");
    }

    // kill -9 of the service process at the first log line `line` written after `method` was
    // called; then the supervisor's "Error occurred" and the new process, up and listening.
    void kill_service_during(const std::string& method, const std::vector<std::string>& items,
                             const std::string& line) {
        const pid_t killed = pid_in(kServicePid);
        const size_t log_size = read_file(service_log()).size();
        const size_t supervisor_size = read_file(supervisor_log()).size();
        {
            auto client = connect();
            const std::wstring args = test_support::make_rpc_args(items);
            std::thread killer([&] {
                if (test_support::wait_for_file_text_from(service_log(), log_size, line)) {
                    ::kill(killed, SIGKILL);
                }
            });
            try {
                client->do_rpc(method, args);
            } catch (const std::exception&) {
                // The connection went with the process.
            }
            killer.join();
        }
        ASSERT_TRUE(
            test_support::wait_for_file_text_from(supervisor_log(), supervisor_size, "Error occurred"))
            << read_file(supervisor_log());
        ASSERT_TRUE(
            test_support::wait_for_file_text_from(service_log(), log_size, "MTL server: is up and running"))
            << read_file(service_log());
        const pid_t restarted = pid_in(kServicePid);
        EXPECT_GT(restarted, 0);
        EXPECT_NE(restarted, killed);
        EXPECT_TRUE(process_gone(killed));
    }

    std::unique_ptr<test_support::TestIdentity> server_;
    uint16_t port_ = 0;
    bool installing_ = false;  // inside, from the service's installation on
};

TEST_F(ServiceEndToEndTest, ServesTheCentralServersCallsInABuildingOrderAndStopsCleanly) {
    if (!service_started()) {
        return;
    }
    EXPECT_TRUE(holds_in_order(read_file(service_log()), {"tpx      | Starting task scheduler\n",
                                                          "tpx      | Synchronize storage with ZFS...\n",
                                                          "tpx      | MTL server: is up and running\n"}));

    // A client whose certificate the store does not hold gets no session; the next trusted one
    // is served.
    EXPECT_ANY_THROW({
        auto stranger = connect("stranger");
        stranger->do_rpc("GetVersion", test_support::make_rpc_args({}));
    });
    auto client = connect();
    EXPECT_TRUE(std::regex_match(
        call(*client, "GetVersion"),
        std::regex("<OutputArguments><version value=\"[0-9]+(\\.[0-9]+)*\" /></OutputArguments>")));

    const std::string share = pool().name() + "/s1";
    const std::string mount = folder() + "/s1";
    EXPECT_TRUE(
        contains(call(*client, "CanCreateShare", {"dataset=" + share}), "<canBeCreated value=\"true\" />"));
    const std::string created =
        call(*client, "CreateShare",
             {"dataset=" + share, "clientHosts=[host1,host2]", "mountPoint=" + mount, kHandRunPolicy});
    for (const char* task : {"BackupTask, index: 0", "RetentionTask, index: 1"}) {
        EXPECT_TRUE(test_support::wait_for_file_text(
            service_log(), std::string("Task: name: ") + task + " runs manually and is not scheduled"));
    }
    EXPECT_TRUE(contains(created, "Dataset=&quot;" + share + "&quot;")) << created;
    EXPECT_TRUE(contains(created, "MountPoint=&quot;" + mount + "&quot;")) << created;
    EXPECT_EQ(zfs({"get", "-H", "-o", "value", "mounted,mountpoint", share}), "yes\n" + mount + "\n");
    const std::string exports = output_of("exportfs -s");
    EXPECT_TRUE(contains(exports, exported(mount) + "  host1(")) << exports;
    EXPECT_TRUE(contains(exports, exported(mount) + "  host2(")) << exports;
    EXPECT_TRUE(contains(read_file("/etc/exports"), mount)) << read_file("/etc/exports");
    ASSERT_TRUE(database::LoadShare(share, database_path()));
    EXPECT_TRUE(database::LoadDataset(share, database_path()));

    EXPECT_TRUE(
        contains(call(*client, "CanCreateShare", {"dataset=" + share}), "<canBeCreated value=\"false\" />"));
    EXPECT_TRUE(contains(call(*client, "GetShareInfo", {"dataset=" + share}), "Dataset=&quot;" + share));
    EXPECT_TRUE(contains(call(*client, "EnumShares"), "Dataset=&quot;" + share));

    for (const char* snapshot : {"b1", "b2"}) {
        const std::string backup =
            call(*client, "CreateBackup", {"dataset=" + share, std::string("snapshot=") + snapshot});
        EXPECT_TRUE(contains(backup, snapshot)) << backup;
    }
    EXPECT_TRUE(contains(zfs({"list", "-H", "-o", "name", "-t", "snapshot", "-r", share}),
                         share + "@b1\n" + share + "@b2\n"));
    EXPECT_EQ(database::LoadSnapshots(share, database_path()).size(), 2u);
    const std::string backups = call(*client, "EnumBackups", {"dataset=" + share});
    EXPECT_TRUE(contains(backups, "b1") && contains(backups, "b2")) << backups;
    EXPECT_TRUE(contains(call(*client, "GetBackupInfo", {"dataset=" + share, "snapshot=b1"}), "b1"));
    call(*client, "FindMinSnapshotSequenceNumber", {"dataset=" + share});
    EXPECT_TRUE(
        contains(call(*client, "UpdateShare", {"dataset=" + share, "compression=gzip", kHandRunPolicy}),
                 "Compression=&quot;gzip&quot;"));
    EXPECT_EQ(zfs({"get", "-H", "-o", "value", "compression", share}), "gzip\n");

    // Two loop backups with a backup between; the second goes into a new target, whole.
    const auto first_loop_called = std::chrono::system_clock::now();
    const std::string first_loop =
        call(*client, "BackupShareToLoop", {"dataset=" + share, "targetPath=" + folder() + "/loop1"});
    EXPECT_TRUE(contains(first_loop, "Status=&quot;Synchronized&quot;")) << first_loop;
    call(*client, "CreateBackup", {"dataset=" + share, "snapshot=b3"});
    wait_for_next_second(first_loop_called);
    const std::string second_loop =
        call(*client, "BackupShareToLoop", {"dataset=" + share, "targetPath=" + folder() + "/loop2"});
    EXPECT_TRUE(contains(second_loop, "Status=&quot;Synchronized&quot;")) << second_loop;
    EXPECT_TRUE(
        contains(zfs({"list", "-H", "-o", "mountpoint", "-r", pool().name()}), folder() + "/loop2\n"));
    EXPECT_TRUE(contains(call(*client, "EnumSessions", {"dataset=" + share, "sequenceNumber=0"}), "Send"));

    const std::string clone = pool().name() + "/t1";
    const std::string temporary =
        call(*client, "CreateTemporaryShare",
             {"dataset=" + clone, "sourceDataset=" + share, "sourceSnapshot=b2", "clientHosts=[host3]"});
    EXPECT_TRUE(contains(temporary, "Dataset=&quot;" + clone + "&quot;")) << temporary;
    EXPECT_EQ(zfs({"get", "-H", "-o", "value", "mounted", clone}), "yes\n");
    call(*client, "RestoreFromBackup", {"dataset=" + share, "snapshot=b3"});

    call(*client, "RemoveBackup", {"dataset=" + share, "snapshot=b1"});
    EXPECT_FALSE(contains(zfs({"list", "-H", "-o", "name", "-t", "snapshot", "-r", share}), share + "@b1\n"));
    call(*client, "SetDorvexAuthClient",
         {"endpoints=[127.0.0.1:9]", "certBytes=@" + folder() + "/client.pem",
          "keyBytes=@" + folder() + "/client.key"});
    EXPECT_TRUE(contains(call(*client, "EnumStoredCertificates"), "certificateList"));
    EXPECT_TRUE(contains(call(*client, "GetLastCertificate"), "<certificate value="));
    call(*client, "RescanRequired", {"dataset=" + share});
    call(*client, "DeleteSnapshot", {"dataset=" + share});
    call(*client, "GetVersion");
    call(*client, "RemoveShare", {"dataset=" + clone, "withBackups=true"});
    call(*client, "RemoveShare", {"dataset=" + share, "withBackups=true"});
    EXPECT_FALSE(database::LoadShare(share, database_path()));
    EXPECT_FALSE(contains(output_of("exportfs -s"), exported(mount)));
    call(*client, "RemoveAllShares");
    EXPECT_TRUE(database::LoadShares(database_path()).empty());
    client->finish_session();

    stop_service();
    EXPECT_EQ(output_of("exportfs -s"), "");
    EXPECT_FALSE(contains(read_file(supervisor_log()), "Error occurred"));
    EXPECT_EQ(output_of("sqlite3 '" + database_path() + "' 'PRAGMA integrity_check'"), "ok\n");
}

TEST_F(ServiceEndToEndTest, AKilledServiceProcessIsRestartedAndTheStateStaysConsistent) {
    if (!service_started()) {
        return;
    }
    const std::string share = pool().name() + "/k1";
    const std::string mount = folder() + "/k1";
    const std::vector<std::string> create = {"dataset=" + share, "clientHosts=[host1,host2]",
                                             "mountPoint=" + mount, "doNotThrowIfExist=true", kHandRunPolicy};

    // Killed while "CreateShare" runs, at its first log line.
    kill_service_during("CreateShare", create, "Create share");

    // The client connects again; the same call succeeds and leaves one share, one dataset,
    // mounted and exported once to each host.
    std::unique_ptr<test_support::tpx_client_t> client = connect();
    call(*client, "CreateShare", create);
    size_t shares = 0;
    for (const SShareInfo& row : database::LoadShares(database_path())) {
        shares += row.dataset == share ? 1 : 0;
    }
    EXPECT_EQ(shares, 1u);
    EXPECT_EQ(zfs({"get", "-H", "-o", "value", "mounted,mountpoint", share}), "yes\n" + mount + "\n");
    const std::string exports = output_of("exportfs -s");
    for (const char* host : {"host1(", "host2("}) {
        const std::string line = exported(mount) + "  " + host;
        const size_t first_at = exports.find(line);
        EXPECT_NE(first_at, std::string::npos) << exports;
        EXPECT_EQ(exports.find(line, first_at + 1), std::string::npos) << exports;
    }
    client->finish_session();

    // Killed while "CreateBackup" runs: every snapshot ZFS holds has one row (the start-up sync
    // adds a missing one), none names a snapshot ZFS lacks.
    kill_service_during("CreateBackup", {"dataset=" + share, "snapshot=k"}, "Create backup");
    const std::string listed = zfs({"list", "-H", "-o", "name", "-t", "snapshot", "-r", share});
    const std::vector<SSnapshotInfo> rows = database::LoadSnapshots(share, database_path());
    const bool taken = contains(listed, share + "@k\n");
    EXPECT_EQ(rows.size(), taken ? 1u : 0u) << listed;
    for (const SSnapshotInfo& row : rows) {
        EXPECT_TRUE(contains(listed, share + "@" + row.snapshot + "\n")) << row.snapshot;
    }
    client = connect();
    const test_support::tpx_answer_t retry =
        client->do_rpc("CreateBackup", test_support::make_rpc_args({"dataset=" + share, "snapshot=k"}));
    ASSERT_FALSE(retry.failed) << retry.exception;
    // Taken before the kill, the retry meets ZFS's refusal.
    EXPECT_EQ(test_support::rpc_result_reports_failure(retry.rpc_result), taken) << retry.rpc_result;
    call(*client, "CreateBackup", {"dataset=" + share, "snapshot=k2"});
    EXPECT_EQ(database::LoadSnapshots(share, database_path()).size(), 2u);
    client->finish_session();
    stop_service();
    EXPECT_EQ(output_of("sqlite3 '" + database_path() + "' 'PRAGMA integrity_check'"), "ok\n");
}

TEST_F(ServiceEndToEndTest, AShareCallKilledBeforeItsMountIsMountedAndExportedByTheNextStart) {
    if (!service_started()) {
        return;
    }
    const std::string share = pool().name() + "/m1";
    const std::string mount = folder() + "/m1";
    const std::vector<std::string> create = {"dataset=" + share, "clientHosts=[host1]", "mountPoint=" + mount,
                                             "doNotThrowIfExist=true", kHandRunPolicy};
    // Killed with the dataset made and its mount point set, at its mount: a loaded machine's kill
    // at the call's first log line lands there too.
    const size_t log_size = read_file(service_log()).size();
    const size_t supervisor_size = read_file(supervisor_log()).size();
    {
        const zfs_gate_t gate("mount", share, folder() + "/mount gate");
        const pid_t killed = pid_in(kServicePid);
        auto client = connect();
        std::thread caller([&] {
            try {
                client->do_rpc("CreateShare", test_support::make_rpc_args(create));
            } catch (const std::exception&) {
                // The connection went with the process.
            }
        });
        const bool reached = gate.wait_reached();
        if (reached) {
            ::kill(killed, SIGKILL);
        }
        caller.join();
        ASSERT_TRUE(reached) << read_file(service_log());
        // The killed process's agent goes on, and fails; the gate goes before the supervisor's
        // restart a second later, so that the new process mounts through the real tool.
        gate.fail();
    }
    ASSERT_TRUE(test_support::wait_for_file_text_from(supervisor_log(), supervisor_size, "Error occurred"));
    // The new process's start completes the call the kill cut, from its record, before it serves.
    ASSERT_TRUE(
        test_support::wait_for_file_text_from(service_log(), log_size, "MTL server: is up and running"));
    EXPECT_EQ(zfs({"get", "-H", "-o", "value", "mounted,mountpoint", share}), "yes\n" + mount + "\n");
    EXPECT_TRUE(contains(output_of("exportfs -s"), exported(mount) + "  host1(")) << output_of("exportfs -s");

    // Its repeat finds the share as it asked for it.
    auto client = connect();
    call(*client, "CreateShare", create);
    EXPECT_EQ(zfs({"get", "-H", "-o", "value", "mounted,mountpoint", share}), "yes\n" + mount + "\n");
    EXPECT_TRUE(contains(output_of("exportfs -s"), exported(mount) + "  host1(")) << output_of("exportfs -s");
    client->finish_session();
    stop_service();
}

TEST_F(ServiceEndToEndTest, AKilledAgentOrClientLeavesTheServiceProcessRunningAndTheStateConsistent) {
    if (!service_started()) {
        return;
    }
    const pid_t service = pid_in(kServicePid);
    const std::string share = pool().name() + "/a1";
    const std::string mount = folder() + "/a1";
    auto client = connect();
    call(*client, "CreateShare",
         {"dataset=" + share, "clientHosts=[host1]", "mountPoint=" + mount, kHandRunPolicy});
    // Enough data for a send of seconds.
    ASSERT_EQ(std::system(("dd if=/dev/urandom of='" + mount + "/data' bs=1M count=24 status=none").c_str()),
              0);
    call(*client, "CreateBackup", {"dataset=" + share, "snapshot=c1"});

    // The ZFS agent killed while the loop backup sends: the call answers failed, naming the loop
    // backup; the target it made went again and the backup waits to be sent again. The send waits
    // at a gate until the agent is dead, so that the kill lands while it runs, however loaded the
    // machine.
    test_support::tpx_answer_t failed_loop;
    {
        const zfs_gate_t send_gate("send", share + "@c1", folder() + "/send gate");
        std::thread killer([&] {
            if (send_gate.wait_reached()) {
                for (const pid_t agent : pids_of("/opt/kavor/tpx/kavorzfsagent")) {
                    ::kill(agent, SIGKILL);
                }
                send_gate.fail();
            }
        });
        failed_loop = client->do_rpc(
            "BackupShareToLoop",
            test_support::make_rpc_args({"dataset=" + share, "targetPath=" + folder() + "/loop1"}));
        killer.join();
    }
    ASSERT_FALSE(failed_loop.failed) << failed_loop.exception;
    EXPECT_TRUE(test_support::rpc_result_reports_failure(failed_loop.rpc_result)) << failed_loop.rpc_result;
    EXPECT_TRUE(contains(failed_loop.rpc_result, "Failed to backup share to loop device: sourceDataset: " +
                                                     share + ", targetDataset: " + share + "_loop_"))
        << failed_loop.rpc_result;
    for (const SDatasetInfo& row : database::LoadDatasets(database_path())) {
        EXPECT_FALSE(contains(row.dataset, "_loop_")) << row.dataset;
    }
    const boost::optional<SSnapshotInfo> c1 = database::LoadSnapshot("c1", share, database_path());
    ASSERT_TRUE(c1);
    EXPECT_EQ(c1->status, ESnapshotStatus::NotSync);
    for (const SSessionInfo& session : database::LoadSessions(share, 0, database_path())) {
        EXPECT_NE(session.sessionType, ESessionType::Send) << session.seqNumber;
    }

    // A new backup and loop backup of the share end synchronized.
    call(*client, "CreateBackup", {"dataset=" + share, "snapshot=c2"});
    const std::string loop =
        call(*client, "BackupShareToLoop", {"dataset=" + share, "targetPath=" + folder() + "/loop2"});
    EXPECT_TRUE(contains(loop, "Status=&quot;Synchronized&quot;")) << loop;

    // A client killed while it waits for an answer. The backup's snapshot waits at a gate until
    // the client is gone, so that the answer cannot come first, however loaded the machine.
    const zfs_gate_t gate("snapshot", share + "@c3", folder() + "/snapshot gate");
    posix::CChildProcess::SStartParams params(
        logging::dbg_section(),
        {"--port", std::to_string(port_), "--cert", folder() + "/client.pem", "--key",
         folder() + "/client.key", "--fingerprint", test_support::sha1_fingerprint(server_->cert),
         "CreateBackup", "dataset=" + share, "snapshot=c3"},
        true);
    params.SetLogCommandLine(false);
    posix::CChildProcess caller(KAVOR_TPX_CALL, params);
    ASSERT_TRUE(gate.wait_reached()) << read_file(service_log());
    ASSERT_EQ(::kill(caller.GetPid(), SIGKILL), 0);
    EXPECT_ANY_THROW(caller.WaitForExit());
    // The call goes on without its client, and ends before the next one starts.
    const size_t before_pass = read_file(service_log()).size();
    gate.pass();
    ASSERT_TRUE(test_support::wait_for_file_text_from(service_log(), before_pass,
                                                      "Method [Transport.DoRpc] completed"))
        << read_file(service_log());

    // The service process is the one it was, and serves the next call.
    call(*client, "GetVersion");
    EXPECT_EQ(pid_in(kServicePid), service);
    EXPECT_FALSE(contains(read_file(supervisor_log()), "Error occurred")) << read_file(supervisor_log());
    client->finish_session();
    stop_service();
    EXPECT_EQ(output_of("sqlite3 '" + database_path() + "' 'PRAGMA integrity_check'"), "ok\n");
}

// The service process alone, as the supervisor starts it: until it has failed its start, or, with
// `serves`, until it is up, then stopped. Its exit code; -1 when the awaited line did not come.
int run_service_process(const std::string& log, bool serves) {
    posix::CChildProcess::SStartParams params(logging::dbg_section(), {}, false);
    params.SetPipeOption("--service-process");
    params.SetLogCommandLine(false);
    const size_t from = read_file(log).size();
    posix::CChildProcess service(test_support::kTpxProgram, params);
    if (!test_support::wait_for_file_text_from(log, from,
                                               serves ? "MTL server: is up and running" : "Fatal error")) {
        return -1;
    }
    if (serves) {
        ::kill(service.GetPid(), SIGTERM);
        EXPECT_TRUE(WaitForNotification(service.GetIoDev()));
    }
    return service.WaitForExit();
}

TEST_F(ServiceEndToEndTest, ADatabaseThatLostItsRecordsIsRefusedAtTheStartAndNoCallMakesANewOne) {
    if (!service_started()) {
        return;
    }
    const std::string share = pool().name() + "/d1";
    const std::string config = "/opt/kavor/tpx/KavorTpxConfig";
    auto client = connect();
    call(*client, "CreateShare",
         {"dataset=" + share, "clientHosts=[host1]", "mountPoint=" + folder() + "/d1"});
    EXPECT_TRUE(contains(read_file(config), "CreatedDatabasePath = " + database_path() + "\n"))
        << read_file(config);

    // Deleted while the service runs: the call fails naming the file, and makes none.
    ASSERT_EQ(::unlink(database_path().c_str()), 0);
    const test_support::tpx_answer_t answer =
        client->do_rpc("GetShareInfo", test_support::make_rpc_args({"dataset=" + share}));
    ASSERT_FALSE(answer.failed) << answer.exception;
    EXPECT_TRUE(contains(answer.rpc_result, "Database file [" + database_path() +
                                                "] does not exist: only the start of the service makes it"))
        << answer.rpc_result;
    EXPECT_NE(::access(database_path().c_str(), F_OK), 0);
    client->finish_session();
    stop_service();

    // Each start on what is left is refused, naming the file, which stays as it was.
    const std::string lost =
        ", while the service made its database there before: its shares and backups would be "
        "forgotten.";
    struct case_t {
        const char* name;
        const char* sql;  // made with sqlite3; none: the bytes
        std::string bytes;
        std::string refusal;
    };
    const case_t cases[] = {
        {"no file", nullptr, "<none>", "Database file [" + database_path() + "] is missing" + lost},
        {"a file of 0 bytes", nullptr, "", "Database file [" + database_path() + "] holds no table" + lost},
        {"another program's database", "CREATE TABLE moz_places (id INTEGER);", "",
         "Database file [" + database_path() +
             "] holds tables of another program (moz_places) and none of the service's: it is not the "
             "service's database"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(database_path().c_str());
        if (c.sql) {
            output_of("sqlite3 '" + database_path() + "' '" + c.sql + "'");
        } else if (c.bytes != "<none>") {
            test_support::write_file(database_path(), c.bytes);
        }
        const std::string before = c.bytes == "<none>" ? "<none>" : read_file(database_path());
        const size_t from = read_file(service_log()).size();
        EXPECT_EQ(run_service_process(service_log(), false), 1);
        const std::string log = read_file(service_log()).substr(from);
        EXPECT_TRUE(contains(log, "tpx      | ERR |Fatal error\n")) << log;
        EXPECT_TRUE(contains(log, "tpx      | >>  |" + c.refusal)) << log;
        EXPECT_FALSE(contains(log, "Starting task scheduler")) << log;
        EXPECT_EQ(::access(database_path().c_str(), F_OK) == 0 ? read_file(database_path()) : "<none>",
                  before);
    }

    // The operator starts anew: without the file and the setting, the start makes a database and
    // names the datasets of the shares it no longer knows.
    ::unlink(database_path().c_str());
    std::string settings = read_file(config);
    const std::string key = "CreatedDatabasePath = " + database_path() + "\n";
    settings.erase(settings.find(key), key.size());
    test_support::write_file(config, settings);
    const size_t from = read_file(service_log()).size();
    EXPECT_EQ(run_service_process(service_log(), true), 0);
    const std::string log = read_file(service_log()).substr(from);
    const std::string warning = "WARN|The database " + database_path() +
                                " was made new at this start, while ZFS holds datasets that no row names: ";
    ASSERT_TRUE(contains(log, warning)) << log;
    const std::string named = log.substr(log.find(warning) + warning.size());
    EXPECT_TRUE(contains(named.substr(0, named.find('\n')) + ", ", share + ", ")) << named;
    EXPECT_TRUE(contains(read_file(config), key)) << read_file(config);
}

}  // namespace
