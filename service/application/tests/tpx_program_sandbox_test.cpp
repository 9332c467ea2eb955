// kavortpx as the administrator runs it, in the sandbox with its fixed paths: the program in
// "/opt/kavor/tpx" (its configuration file beside it), the store "/etc/kavor/certs" (the test
// adds the group "kavor-grp-certs"), the database and the logs in their default places, the
// pid files in "/var/run" and the stand-in init tools.
#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/streams/line_io.h"
#include "CommonLib/text/date_time.h"
#include "CommonLib/threads/child_process.h"
#include "service/application/tests/tpx_program.h"
#include "service/certs/tests/cert_store_test_support.h"
#include "service/database/database.h"
#include "service/database/snapshots_table.h"
#include "tests/support/file_text.h"
#include "tests/support/stand_ins.h"
#include "tests/support/temp_folder.h"

namespace {

using test_support::mode_of;
using test_support::read_file;
using test_support::run_tpx;
using test_support::sandbox_init_t;
using test_support::write_file;
using call_list = test_support::stand_ins_t::call_list_t;

// Commands start under this full path, and the expected error texts begin with it followed by ":
// ", so it serves both as the program to run and as the prefix to compare.
const std::string kProgram = test_support::kTpxProgram;
const std::string kStore = "/etc/kavor/certs";
// The log of the command-line runs. A service process writes KavorTpxSvc.log in the same folder
// instead, so the tests choose the file by the kind of run they check.
const std::string kCliLog = "/var/log/KavorBackup/KavorTpxCli.log";

// lstat does not follow links, so a link whose target is gone still counts as present. A failure
// of lstat for another reason, such as a folder that may not be searched, also reads as absent.
bool path_exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The names come in the order readdir gives them, which is unspecified, so callers compare counts
// or single-entry folders. A folder that cannot be opened gives an empty list, the same as an
// empty folder.
std::vector<std::string> entries_of(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(dir);
    }
    return names;
}

// Each test starts with inside() and returns at once when it is false, because the body works on
// fixed system paths and may run only in the sandbox. The scripts and the group are put there by
// inside(), so nothing that needs them may come before it.
class TpxProgramSandboxTest : public ::testing::Test {
protected:
    // True inside the sandbox, with the scripts beside the program and the store's group.
    bool inside(sandbox_init_t init = sandbox_init_t::kSystemd, std::vector<std::string> recorded = {}) {
        test_support::sandbox_options_t options = test_support::tpx_sandbox(init);
        // Names further tools whose calls stand_ins_t is to list, such as cp or rm. The exact call
        // lists in the install tests depend on it: a tool left out of this list, like chmod in the
        // systemd test, is not expected there.
        options.recorded_tools = std::move(recorded);
        if (!test_support::in_sandbox(options)) {
            return false;
        }
        test_support::install_tpx_scripts();
        // The store's files are expected to belong to this group, so it has to exist before the
        // first command that makes the store. EXPECT is used because ASSERT returns without a
        // value, which does not compile in a function returning bool.
        EXPECT_EQ(std::system("groupadd --system kavor-grp-certs"), 0);
        return true;
    }

    // Needs the group that inside() adds: getgrnam returns null for an unknown name, and the
    // result is dereferenced directly.
    static gid_t store_gid() { return ::getgrnam("kavor-grp-certs")->gr_gid; }

    // Checks the entry itself, not a link's target: its mode, root as owner and the store's group.
    // The ASSERT leaves only this helper, so the calling test goes on after a missing file.
    static void expect_file(const std::string& path, uint32_t mode) {
        struct stat status {};
        ASSERT_EQ(::lstat(path.c_str(), &status), 0) << path;
        // The mask 07777 keeps the set-id and sticky bits along with the permissions, so 01771 is
        // told apart from 0771.
        EXPECT_EQ(status.st_mode & 07777, mode) << path;
        EXPECT_EQ(status.st_uid, 0u) << path;
        EXPECT_EQ(status.st_gid, store_gid()) << path;
    }

    test_support::temp_folder_t folder_{"kavor tpx program"};
};

// Each command is a process of its own, so a value that one sets and the next prints must have
// gone through the configuration file. The test follows the file's text after the changes.
TEST_F(TpxProgramSandboxTest, SettingsLiveInTheConfigurationFileBesideTheProgram) {
    if (!inside()) {
        return;
    }
    const std::string config = "/opt/kavor/tpx/KavorTpxConfig";
    // With no file present, the port and the user printed before anything is set are the program's
    // defaults.
    ASSERT_FALSE(path_exists(config));
    EXPECT_EQ(run_tpx({"--get-port"}).out, "6960\n");
    EXPECT_EQ(run_tpx({"--set-port", "7000"}).code, 0);
    // The whole text is compared: setting one key writes that key alone and does not fill in the
    // defaults of the others.
    EXPECT_EQ(read_file(config), "ServicePort = 7000\n");
    EXPECT_EQ(run_tpx({"--get-port"}).out, "7000\n");

    EXPECT_EQ(run_tpx({"--get-user"}).out, "root\n");
    const test_support::program_run_t unknown = run_tpx({"--set-user", "nosuchuser"});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_TRUE(contains(unknown.err, kProgram + ": No user found with name: [nosuchuser]")) << unknown.err;
    EXPECT_EQ(run_tpx({"--set-user", "nobody"}).code, 0);
    EXPECT_EQ(run_tpx({"--get-user"}).out, "nobody\n");
    EXPECT_EQ(run_tpx({"--set-max-log-count", "4"}).code, 0);
    // The keys stand in the order they were first set, and the refused "nosuchuser" has left no
    // line behind.
    EXPECT_EQ(read_file(config), "ServicePort = 7000\nServiceUserName = nobody\nMaxLogCount = 4\n");

    // Every command logs its settings first, the scrambling key masked; failures as "Fatal error".
    EXPECT_EQ(mode_of(kCliLog), 0644u);
    const std::string log = read_file(kCliLog);
    EXPECT_TRUE(contains(log, " Option [ServicePort] : [7000]"));
    EXPECT_TRUE(contains(log, " Option [SecuredValueKey] : [***]"));
    EXPECT_TRUE(contains(log, "ERR |Fatal error"));
}

// Being named in a pid file is not enough to be signalled; the process must also hold that file.
// The test first offers ids that nobody stands behind, then real holders, with a bystander process
// alive throughout to show a wrongly sent signal.
TEST_F(TpxProgramSandboxTest, StopServiceSignalsOnlyProcessesThatHoldTheirPidFiles) {
    if (!inside()) {
        return;
    }
    // The exact standard error for each case in which no holder is found: no pid file, a file with
    // a stale id, and an empty file.
    const std::string not_running =
        kProgram + ": Service is not running.\nUnable to obtain service process ID.\n";
    test_support::program_run_t run = run_tpx({"--stop-service"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, not_running);
    EXPECT_FALSE(path_exists(kCliLog));  // stop-service opens no log

    // A pid file left by a process that died: its id now names another process.
    posix::CChildProcess::SStartParams sleeper_params(logging::dbg_section(), {"1000"}, true);
    // The bystander whose id goes into the stale pid file. It sleeps for 1000 s, so within the
    // test it ends early only if something signals it.
    auto sleeper = boost::make_shared<posix::CChildProcess>("/bin/sleep", sleeper_params);
    // Two leftovers in turn: a file naming the live but unrelated sleeper, and a file that exists
    // but is empty.
    for (const std::string& content : {std::to_string(sleeper->GetPid()) + "\n", std::string()}) {
        write_file("/var/run/kavortpx.pid", content);
        run = run_tpx({"--stop-service"});
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.err, not_running);
        int status = 0;
        // With WNOHANG a result of 0 means the child has not ended. A SIGTERM would have ended the
        // sleeper, and its id would come back instead.
        EXPECT_EQ(sleeper->WaitStatus(WNOHANG, status), 0) << "the stale pid was signalled";
    }

    // Both pid files held, or only the supervisor's (its service process has ended and it waits
    // to start it again; the service's file holds the stale pid): each holder gets SIGTERM, and
    // the command returns once they have ended.
    const std::vector<std::vector<std::string>> held = {
        {"/var/run/kavortpx.pid", "/var/run/kavortpxsupervisor.pid"}, {"/var/run/kavortpxsupervisor.pid"}};
    for (const std::vector<std::string>& files : held) {
        SCOPED_TRACE(files.size());
        // Written anew in each round, since a holder puts its own id into the file it holds. In
        // the second round nobody holds this file, so it must name the sleeper again.
        write_file("/var/run/kavortpx.pid", std::to_string(sleeper->GetPid()) + "\n");
        std::vector<boost::shared_ptr<posix::CChildProcess>> holders;
        for (const std::string& file : files) {
            posix::CChildProcess::SStartParams params(logging::dbg_section(), {"--hold-pid-file", file},
                                                      true);
            holders.push_back(boost::make_shared<posix::CChildProcess>(KAVOR_SERVICE_STANDIN, params));
            std::string line;
            io::read_line(*holders.back()->GetIoDev(), line);
            ASSERT_EQ(line, "ready");
        }
        run = run_tpx({"--stop-service"});
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        for (const auto& holder : holders) {
            const pid_t pid = holder->GetPid();
            int status = 0;
            // Ended before the command returned: collected without waiting.
            EXPECT_EQ(holder->WaitStatus(WNOHANG, status), pid);
            // The holder must have died of SIGTERM itself; a normal exit or a SIGKILL would fail
            // here.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        }
        int status = 0;
        EXPECT_EQ(sleeper->WaitStatus(WNOHANG, status), 0) << "the stale pid was signalled";
    }
}

// The service process is started directly, without a supervisor. The first part lets the start-up
// fail at the change of user, with FIPS mode off and on; the second lets it fail earlier, at a pid
// file that another process holds.
TEST_F(TpxProgramSandboxTest, AServiceProcessThatCannotStartEndsWithExitCodeOne) {
    if (!inside()) {
        return;
    }
    const std::string config = "/opt/kavor/tpx/KavorTpxConfig";
    const std::string log_path = "/var/log/KavorBackup/KavorTpxSvc.log";
    const std::string provider_config = folder_.path() + "/openssl.cnf";
    write_file(provider_config,
               "openssl_conf = openssl_init\n[openssl_init]\nproviders = provider_sect\n[provider_sect]\n"
               "fips = fips_sect\n[fips_sect]\nactivate = 1\n");
    const std::string provider_folder =
        std::string(KAVOR_OPENSSL_FIPS_STANDIN).substr(0, std::string(KAVOR_OPENSSL_FIPS_STANDIN).rfind('/'));

    // An unknown ServiceUserName: the owner change of the database is logged and skipped, the
    // switch fails the start-up. In FIPS mode (the stand-in provider) a store without a server
    // certificate is only a warning on the way there.
    struct case_t {
        const char* name;
        std::string settings;
        // Log lines expected ahead of the failure, in this order; empty when the case has nothing
        // to add.
        std::vector<std::string> first_lines;
    };
    const case_t cases[] = {
        {"FIPS off", "FipsMode = no\n", {}},
        {"FIPS on",
         "FipsMode = yes\nCryptoProviderDir = " + provider_folder +
             "\nCryptoProviderConfig = " + provider_config + "\n",
         {"tpx      | Entering FIPS 140-2 mode of operation\n",
          "tpx      | WARN|Server certificate not provided.\n"}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is replaced as a whole, so the keys of one case do not reach the next. The
        // unknown user is common to both and is what makes the start fail.
        write_file(config, c.settings + "ServiceUserName = nosuchuser\n");
        ::unlink(log_path.c_str());
        const test_support::program_run_t run = run_tpx({"--service-process", "3:4"});
        EXPECT_EQ(run.code, 1);
        // rfind with position 0 can match only at the very beginning, so this is a test for a
        // prefix.
        EXPECT_EQ(run.err.rfind(kProgram + ": ", 0), 0u) << run.err;
        EXPECT_TRUE(
            contains(run.err, "\nCan't downgrade MTL deployment server privilege to user 'nosuchuser'\n"))
            << run.err;
        // The case's own lines come first and the common failure lines after them. holds_in_order
        // searches for each one only behind the previous match, so the same lines in another order
        // would fail.
        std::vector<std::string> lines = c.first_lines;
        lines.push_back(
            "tpx      | ERR |Encountered an error while downgrading MTL deployment server privilege to user "
            "'nosuchuser'\n");
        lines.push_back("tpx      | ERR |Fatal error\n");
        lines.push_back("Can't downgrade MTL deployment server privilege to user 'nosuchuser'\n");
        const std::string log = read_file(log_path);
        EXPECT_TRUE(test_support::holds_in_order(log, lines));
        // The failed start must have stopped before the scheduler ran and before a notification
        // was sent, so neither may appear in the log.
        EXPECT_FALSE(contains(log, "Starting task scheduler")) << log;
        EXPECT_FALSE(contains(log, "Notification")) << log;
        // The file remains but is emptied on the way out, so it names no process that has ended.
        EXPECT_EQ(read_file("/var/run/kavortpx.pid"), "");
    }

    // A second service process is refused at the pid file, which keeps the first one's pid.
    write_file(config, "FipsMode = no\n");
    posix::CChildProcess::SStartParams params(logging::dbg_section(),
                                              {"--hold-pid-file", "/var/run/kavortpx.pid"}, true);
    // Must stay alive until the end of the test: it keeps the pid file held while the second
    // process tries to start, and its id is compared afterwards.
    posix::CChildProcess holder(KAVOR_SERVICE_STANDIN, params);
    std::string line;
    io::read_line(*holder.GetIoDev(), line);
    // The file is held from here on; without this wait the process under test might get it first.
    ASSERT_EQ(line, "ready");
    ::unlink(log_path.c_str());
    const test_support::program_run_t second = run_tpx({"--service-process", "3:4"});
    EXPECT_EQ(second.code, 1);
    EXPECT_EQ(second.err.rfind(kProgram + ": ", 0), 0u) << second.err;
    // The refused process has neither emptied the file nor put its own id there, so --stop-service
    // could still find the real holder.
    EXPECT_EQ(read_file("/var/run/kavortpx.pid"), std::to_string(holder.GetPid()) + "\n");
    const std::string log = read_file(log_path);
    EXPECT_TRUE(contains(log, "ERR |Fatal error")) << log;
    // The refusal comes before the thread for stop signals is started.
    EXPECT_FALSE(contains(log, "Ctrl-C thread has been started")) << log;
}

// Log files are made readable to everybody, as the mode 0644 of the command log shows. Opening the
// log through the link and setting that mode would expose the file behind it, so the start has to
// fail and leave the target's mode and text as they were.
TEST_F(TpxProgramSandboxTest, ALinkPutInTheLogsPlaceStopsTheStartAndItsTargetKeepsItsMode) {
    if (!inside()) {
        return;
    }
    // A file of root's that nobody else may read, and a link to it at the service's log path.
    const std::string secret = "/etc/kavor-secret";
    const std::string log_path = "/var/log/KavorBackup/KavorTpxSvc.log";
    write_file(secret, "secret\n");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    // The log folder must not exist yet, or mkdir fails and ends the test. No command has run
    // before this point that would have made it.
    ASSERT_EQ(::mkdir("/var/log/KavorBackup", 0755), 0);
    ASSERT_EQ(::symlink(secret.c_str(), log_path.c_str()), 0);
    write_file("/opt/kavor/tpx/KavorTpxConfig", "FipsMode = no\n");
    const test_support::program_run_t run = run_tpx({"--service-process", "3:4"});
    EXPECT_EQ(run.code, 1);
    // The message has to name the log path, so that the administrator can find the link.
    EXPECT_TRUE(contains(run.err, log_path)) << run.err;
    EXPECT_EQ(mode_of(secret), 0600u);
    EXPECT_EQ(read_file(secret), "secret\n");
    // Nor did the log go elsewhere.
    EXPECT_FALSE(path_exists("/tmp/KavorBackup/KavorTpxSvc.log"));
    EXPECT_EQ(read_file("/var/run/kavortpx.pid"), "");
}

TEST_F(TpxProgramSandboxTest, QueriesPrintTheStateDatabase) {
    if (!inside()) {
        return;
    }
    const std::string db = "/var/lib/kavor/tpx/tpx.db.sqlite";
    // Creates the database in its default place before the first query, so the commands below read
    // an existing but empty one.
    database::Initialize(db);
    EXPECT_EQ(run_tpx({"--get-share"}).out, "Found 0 entries\n");
    for (const char* query :
         {"--get-dataset", "--get-session", "--get-cert", "--get-endpoint", "--get-cached-endpoint"}) {
        EXPECT_EQ(run_tpx({query}).out, "Found 0 entries\n") << query;
    }

    // Kept so that the expected XML can be made from the same objects that were stored. Index 0 is
    // "s1" and index 3 is "s4".
    std::vector<SSnapshotInfo> snapshots;
    for (int i = 1; i <= 4; ++i) {
        // Both times grow with i, so "s1" is the oldest and "s4" the newest, which gives the
        // descending order below a single right answer.
        snapshots.emplace_back(
            "s" + std::to_string(i), "d", "pool/d", util::CDateTime::FromUnixTime(1700000000 + i),
            util::CDateTime::FromUnixTime(1700000100 + i), 10, 20, 0, ESnapshotStatus::Synchronized);
        database::StoreSnapshot(snapshots.back(), db);
    }
    // Belongs to the dataset "e", so a query for "d" must leave it out while a query without a
    // dataset counts it.
    SSnapshotInfo other("t1", "e", "pool/e", util::CDateTime::FromUnixTime(1700000000),
                        util::CDateTime::FromUnixTime(1700000000), 1, 2, 0, ESnapshotStatus::NotSync);
    database::StoreSnapshot(other, db);

    // Of the four snapshots of "d", newest first, the limit of 2 keeps "s4" and "s3", which are
    // indexes 3 and 2. The count printed is that of the entries returned, 2, not of all that
    // match.
    EXPECT_EQ(run_tpx({"--get-snapshot", "--dataset", "d", "--order-desc", "true", "--limit", "2"}).out,
              "Found 2 entries\n" + SnapshotInfoToXml(snapshots[3]) + "\n" + SnapshotInfoToXml(snapshots[2]) +
                  "\n");
    // A dataset together with a snapshot names one entry, which is printed without the "Found"
    // line.
    EXPECT_EQ(run_tpx({"--get-snapshot", "--dataset", "d", "--snapshot", "s2"}).out,
              SnapshotInfoToXml(snapshots[1]) + "\n");
    // Four snapshots of "d" and one of "e" make 5.
    EXPECT_TRUE(contains(run_tpx({"--get-snapshot"}).out, "Found 5 entries\n"));
    // With a snapshot but no dataset the snapshot is ignored.
    EXPECT_TRUE(contains(run_tpx({"--get-snapshot", "--snapshot", "s2"}).out, "Found 5 entries\n"));

    // A session id that is not a number is an error: exit code 1 and nothing on standard output,
    // rather than an empty result.
    const test_support::program_run_t letters = run_tpx({"--get-session", "--session-id", "abc"});
    EXPECT_EQ(letters.code, 1);
    EXPECT_EQ(letters.out, "");

    // A dataset name is a value, never SQL.
    const test_support::program_run_t injected =
        run_tpx({"--get-share", "--dataset", "x'; DROP TABLE Shares;--"});
    // The odd name simply matches no share. Asking for one share that does not exist succeeds and
    // prints nothing, unlike the list query, which prints "Found 0 entries".
    EXPECT_EQ(injected.code, 0);
    EXPECT_EQ(injected.out, "");
    EXPECT_EQ(run_tpx({"--get-share"}).out, "Found 0 entries\n");
}

// The steps build on each other in one store: the missing store, a PEM pair, a bundle in its
// place, then a client certificate and its replacement. Moving a step changes what the later ones
// find.
TEST_F(TpxProgramSandboxTest, CertificatesAreInstalledIntoTheStoreFromTheCommandLine) {
    if (!inside()) {
        return;
    }
    // The first command makes the store, the second its client folder.
    test_support::program_run_t run = run_tpx({"--get-fingerprint"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(contains(run.err, "Failed to get server fingerprint: incorrect state.")) << run.err;
    // 01771 is the sticky bit (01000) with full access for owner and group (0770) and search only
    // for others (0001).
    expect_file(kStore, 01771);
    EXPECT_FALSE(path_exists(kStore + "/client"));
    // Fails again, as there is still no server certificate, but leaves the client folder behind.
    EXPECT_EQ(run_tpx({"--get-fingerprint"}).code, 1);
    expect_file(kStore + "/client", 0755);

    // A PEM pair: both copied with the store's modes; the given files keep theirs.
    const test_support::TestIdentity first = test_support::TestIdentity::SelfSigned(test_support::CertSpec());
    const std::string source = folder_.path();
    // The source files have the mode 0600, which differs from the store's 0644 and 0640. A mode
    // carried over from the source, or a change made to the source instead of the copy, would
    // therefore show.
    first.cert.WritePem(source + "/cert.pem");
    ::chmod((source + "/cert.pem").c_str(), 0600);
    first.key.WritePrivatePem(source + "/key.pem");
    run = run_tpx({"--install-server-certificate", source + "/cert.pem", "--key", source + "/key.pem"});
    EXPECT_EQ(run.code, 0) << run.err;
    expect_file(kStore + "/cert.pem", 0644);
    expect_file(kStore + "/key.pem", 0640);
    EXPECT_EQ(read_file(kStore + "/key.pem"), read_file(source + "/key.pem"));
    EXPECT_EQ(mode_of(source + "/cert.pem"), 0600u);
    EXPECT_EQ(mode_of(source + "/key.pem"), 0600u);

    // Takes the fingerprint from the openssl tool, so the program's answer is checked against an
    // independent calculation on the installed file.
    const test_support::program_run_t openssl = test_support::run_program(
        "/usr/bin/openssl", {"x509", "-noout", "-fingerprint", "-sha1", "-in", kStore + "/cert.pem"});
    // The tool prints a label, "=", and pairs of digits with colons. From "...=AB:CD\n" this keeps
    // "AB:CD\n", and the next line makes it "ABCD\n". The newline stays, because the program ends
    // its output with one too.
    std::string expected = openssl.out.substr(openssl.out.find('=') + 1);
    expected.erase(std::remove(expected.begin(), expected.end(), ':'), expected.end());
    EXPECT_EQ(run_tpx({"--get-fingerprint"}).out, expected);

    // A PKCS#12 bundle (no --key) replaces the pair and stays a bundle; the given file keeps its mode.
    const test_support::TestIdentity second =
        test_support::TestIdentity::SelfSigned(test_support::CertSpec());
    // A second, different identity, so that a fingerprint still read from the old pair would not
    // match below.
    test_support::write_pkcs12(second, source + "/server.p12");
    ::chmod((source + "/server.p12").c_str(), 0600);
    run = run_tpx({"--install-server-certificate", source + "/server.p12"});
    EXPECT_EQ(run.code, 0) << run.err;
    expect_file(kStore + "/cert.p12", 0640);
    // The old pair must go when the bundle comes in, or the store would hold two server
    // certificates at once.
    EXPECT_FALSE(path_exists(kStore + "/cert.pem"));
    EXPECT_FALSE(path_exists(kStore + "/key.pem"));
    EXPECT_EQ(mode_of(source + "/server.p12"), 0600u);
    EXPECT_EQ(run_tpx({"--get-fingerprint"}).out, test_support::sha1_fingerprint(second.cert) + "\n");

    // Client certificates.
    write_file(source + "/empty.pem", "");
    // The file exists but holds no certificate, so the failure is the empty fingerprint and not
    // the missing file of the next command.
    run = run_tpx({"--install-certificate", source + "/empty.pem"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, kProgram + ": InstallClientCertificate: fingerprint is empty\n");
    run = run_tpx({"--install-certificate", source + "/absent.pem"});
    EXPECT_EQ(run.err, kProgram + ": Certificate file [" + source + "/absent.pem] does not exist\n");

    const test_support::TestIdentity client =
        test_support::TestIdentity::SelfSigned(test_support::CertSpec());
    client.cert.WritePem(source + "/client.pem");
    ::chmod((source + "/client.pem").c_str(), 0600);
    // Installs the same certificate twice. The second time also succeeds, adds no second file and
    // only logs that the certificate is already there.
    for (int attempt = 0; attempt < 2; ++attempt) {
        run = run_tpx({"--install-certificate", source + "/client.pem"});
        EXPECT_EQ(run.code, 0) << run.err;
    }
    EXPECT_TRUE(contains(read_file(kCliLog), "Certificate with provided fingerprint [" +
                                                 test_support::sha1_fingerprint(client.cert) +
                                                 "] already exists in storage."));
    std::vector<std::string> installed = entries_of(kStore + "/client");
    // ASSERT, because installed[0] is read next and must exist.
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed[0].rfind("cert_", 0), 0u);
    expect_file(kStore + "/client/" + installed[0], 0640);
    EXPECT_EQ(read_file(kStore + "/client/" + installed[0]), read_file(source + "/client.pem"));
    EXPECT_EQ(mode_of(source + "/client.pem"), 0600u);

    // A replacement names the certificate it replaces.
    const test_support::TestIdentity replacement =
        test_support::TestIdentity::SelfSigned(test_support::CertSpec());
    replacement.cert.WritePem(source + "/replacement.pem");
    // An empty old thumbprint is refused; it is not taken as a plain installation without a
    // replacement.
    run = run_tpx(
        {"--install-certificate", source + "/replacement.pem", "--install-certificate-old-thumbprint", ""});
    EXPECT_EQ(run.err, kProgram + ": UpdateClientCertificate: old fingerprint is empty\n");
    run = run_tpx({"--install-certificate", source + "/replacement.pem",
                   "--install-certificate-old-thumbprint", test_support::sha1_fingerprint(client.cert)});
    EXPECT_EQ(run.code, 0) << run.err;
    // Listed again, since the new file need not have the old one's name. Still one entry means
    // that the old certificate was removed and not just joined by the new one.
    installed = entries_of(kStore + "/client");
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(read_file(kStore + "/client/" + installed[0]), replacement.cert.Pem());
}

// Here the installation of a client certificate is the first command to touch the store, so it has
// to make the client folder, and where needed the store itself, within that one run.
TEST_F(TpxProgramSandboxTest, TheFirstClientCertificateIsInstalledOnAFreshMachine) {
    if (!inside()) {
        return;
    }
    const test_support::TestIdentity client =
        test_support::TestIdentity::SelfSigned(test_support::CertSpec());
    const std::string pem = folder_.path() + "/client.pem";
    client.cert.WritePem(pem);
    struct Case {
        const char* name;
        bool store_present;
    };
    const Case cases[] = {{"the store's folder absent", false},
                          {"the store's folder present but empty", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away what the previous round installed, so the second case starts without a client
        // folder as well.
        ASSERT_EQ(std::system(("rm -rf '" + kStore + "'").c_str()), 0);
        if (c.store_present) {
            ASSERT_EQ(::mkdir(kStore.c_str(), 0755), 0);
        }
        const test_support::program_run_t run = run_tpx({"--install-certificate", pem});
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // The mode is checked only where the program made the store itself; in the other case the
        // test made it with 0755.
        if (!c.store_present) {
            expect_file(kStore, 01771);
        }
        expect_file(kStore + "/client", 0755);
        // The installed certificate, and nothing left beside it.
        const std::vector<std::string> installed = entries_of(kStore + "/client");
        ASSERT_EQ(installed.size(), 1u);
        expect_file(kStore + "/client/" + installed[0], 0640);
        EXPECT_EQ(read_file(kStore + "/client/" + installed[0]), read_file(pem));
        // The client folder is the only entry, so no temporary file was left in the store.
        EXPECT_EQ(entries_of(kStore), std::vector<std::string>{"client"});
        EXPECT_TRUE(contains(read_file(kCliLog), "Certificate with provided fingerprint [" +
                                                     test_support::sha1_fingerprint(client.cert) +
                                                     "] was installed in storage"));
    }
}

TEST_F(TpxProgramSandboxTest, SysvInitInstallsTheScriptWithTheFallbackToChkconfig) {
    if (!inside(sandbox_init_t::kSysV, {"cp", "chmod", "rm"})) {
        return;
    }
    const test_support::stand_ins_t stand_ins;
    stand_ins.clear_calls();  // the sandbox's own copies
    test_support::program_run_t run = run_tpx({"--install", "6960"});
    EXPECT_EQ(run.code, 0) << run.err;
    // The whole list is compared: the copy comes before the chmod on it, the registration comes
    // last, and no other recorded tool was called.
    EXPECT_EQ(stand_ins.calls(), (call_list{{"cp", "/opt/kavor/tpx/scripts/kavortpx", "/etc/init.d/kavortpx"},
                                            {"chmod", "+x", "/etc/init.d/kavortpx"},
                                            {"update-rc.d", "kavortpx", "defaults"}}));
    EXPECT_EQ(read_file("/etc/init.d/kavortpx"), read_file("/opt/kavor/tpx/scripts/kavortpx"));
    // The mask 0111 picks the execute bits of owner, group and others; all three must be set.
    EXPECT_EQ(mode_of("/etc/init.d/kavortpx") & 0111, 0111u);
    EXPECT_EQ(read_file("/opt/kavor/tpx/KavorTpxConfig"), "ServicePort = 6960\n");
    EXPECT_TRUE(contains(read_file(kCliLog), "Detected: init.d"));

    // The init script's start waits for the service to serve: one that cannot start (FIPS mode
    // without a provider) is a failed start.
    stand_ins.clear_calls();
    run = run_tpx({"--start"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(contains(run.err,
                         "The service did not start: its supervisor ended before the service process "
                         "served. KavorTpxSvc.log and KavorTpxSupervisor.log in [/var/log/KavorBackup] "
                         "say why."))
        << run.err;
    EXPECT_TRUE(contains(read_file("/var/log/KavorBackup/KavorTpxSvc.log"), "FIPS module ["));
    EXPECT_EQ(stand_ins.calls(), (call_list{{"service", "kavortpx", "start"}}));
    EXPECT_EQ(stand_ins.unit("kavortpx").at("active"), "failed");

    // Without update-rc.d the script is registered with chkconfig.
    stand_ins.fail("update-rc.d", "defaults", 1, "update-rc.d: not here\n");
    stand_ins.clear_calls();
    run = run_tpx({"--install", "6961"});
    EXPECT_EQ(run.code, 0) << run.err;
    const call_list calls = stand_ins.calls();
    // The copy and the chmod are calls 0 and 1, so the failed update-rc.d is at index 2 and
    // chkconfig at index 3. The size is asserted first because both are indexed.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2], (test_support::stand_ins_t::call_t{"update-rc.d", "kavortpx", "defaults"}));
    EXPECT_EQ(calls[3], (test_support::stand_ins_t::call_t{"chkconfig", "--add", "kavortpx"}));

    // An uninstall whose stop fails is a failure the administrator sees.
    stand_ins.fail("service", "stop", 1, "kavortpx: stop failed\n");
    run = run_tpx({"--uninstall"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(contains(run.err, "\nUninstall service failed: Child execution has failed. Exit code: [1]."))
        << run.err;
    // The script is still there: a failed stop ends the uninstall before anything is removed.
    EXPECT_TRUE(path_exists("/etc/init.d/kavortpx"));
}

// The unit runs "/opt/kavor/tpx/kavortpx", which starts its agents beside it: a copy elsewhere would
// install a service that can never start, so it installs nothing.
TEST_F(TpxProgramSandboxTest, AProgramOutsideTheProgramFolderInstallsNothing) {
    if (!inside(sandbox_init_t::kSystemd, {"cp"})) {
        return;
    }
    const std::string folder = "/opt/elsewhere";
    // cp -a keeps the modes, and the scripts go along with the program, so the copy is complete
    // and differs from the installed one only in its folder.
    ASSERT_EQ(std::system(("mkdir -p " + folder +
                           " && cp -a /opt/kavor/tpx/kavortpx /opt/kavor/tpx/scripts " + folder + "/")
                              .c_str()),
              0);
    const test_support::stand_ins_t stand_ins;
    // Drops the calls made while setting up, the cp above among them, so that the list can be
    // expected to be empty.
    stand_ins.clear_calls();
    const test_support::program_run_t run =
        test_support::run_program(folder + "/kavortpx", {"--install", "6960"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(contains(run.err,
                         "The service runs only as /opt/kavor/tpx/kavortpx, which its unit and init "
                         "script start and beside which it starts its agents, and this program is in " +
                             folder + ": install the programs into /opt/kavor/tpx (cmake --install)"))
        << run.err;
    // The refusal comes before the first tool is called, and the checks below show that neither a
    // unit nor the port was written.
    EXPECT_EQ(stand_ins.calls(), call_list{});
    EXPECT_FALSE(path_exists("/etc/systemd/system/kavortpx.service"));
    EXPECT_FALSE(path_exists(folder + "/KavorTpxConfig"));
}

TEST_F(TpxProgramSandboxTest, SystemdInstallsTheUnitAndUninstallsIt) {
    if (!inside(sandbox_init_t::kSystemd, {"cp", "rm"})) {
        return;
    }
    const test_support::stand_ins_t stand_ins;
    // Never installed: the failure is only logged (systemctl says why on standard error).
    test_support::program_run_t run = run_tpx({"--uninstall"});
    // With nothing installed the uninstall counts as done, so the exit code is 0. The same failure
    // with the unit in place gives 1 further below.
    EXPECT_EQ(run.code, 0);
    EXPECT_FALSE(contains(run.err, "Uninstall service failed")) << run.err;
    EXPECT_TRUE(contains(read_file(kCliLog), "Uninstall service failed: "));

    stand_ins.clear_calls();
    run = run_tpx({"--install", "6960"});
    EXPECT_EQ(run.code, 0) << run.err;
    const std::string unit = "/etc/systemd/system/kavortpx.service";
    // The unit has to be in its folder before systemctl can enable it, and the reload follows once
    // the files are in place.
    EXPECT_EQ(stand_ins.calls(), (call_list{{"cp", "/opt/kavor/tpx/scripts/kavortpx.service", unit},
                                            {"systemctl", "enable", "kavortpx"},
                                            {"systemctl", "daemon-reload"}}));
    EXPECT_EQ(read_file(unit), read_file("/opt/kavor/tpx/scripts/kavortpx.service"));
    EXPECT_TRUE(contains(read_file(kCliLog), "Detected: systemd"));

    // The unit reports a start once the service serves: one that cannot start (FIPS mode without
    // a provider) is a failed start.
    stand_ins.clear_calls();
    run = run_tpx({"--start"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(contains(run.err,
                         "Job for kavortpx.service failed because the control process exited with error "
                         "code.\n"))
        << run.err;
    EXPECT_EQ(stand_ins.calls(), (call_list{{"systemctl", "start", "kavortpx"}}));
    EXPECT_EQ(stand_ins.unit("kavortpx").at("active"), "failed");
    EXPECT_TRUE(contains(read_file("/var/log/KavorBackup/KavorTpxSvc.log"), "FIPS module ["));

    // restart with purgedb removes the database first, with the journal beside it and the note
    // that the service made it there. The unit then starts the service for real, which here
    // (FIPS mode without a provider) fails: the restart is reported as failed.
    const std::string db = "/var/lib/kavor/tpx/tpx.db.sqlite";
    database::Initialize(db);
    write_file(db + "-journal", "a hot journal of a killed service");
    const std::string config = "/opt/kavor/tpx/KavorTpxConfig";
    // The note is appended to the text the install wrote, so the ServicePort line stays ahead of
    // it.
    write_file(config, read_file(config) + "CreatedDatabasePath = " + db + "\n");
    stand_ins.clear_calls();
    run = run_tpx({"--restart", "--purgedb"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(contains(run.err,
                         "Job for kavortpx.service failed because the control process exited with error "
                         "code.\n"))
        << run.err;
    EXPECT_FALSE(path_exists(db));
    EXPECT_FALSE(path_exists(db + "-journal"));
    // The key stays with an empty value. The leading newline ties the match to the start of a
    // line, which works because another key stands before it.
    EXPECT_TRUE(contains(read_file(config), "\nCreatedDatabasePath = \n")) << read_file(config);
    EXPECT_EQ(stand_ins.calls(), (call_list{{"systemctl", "restart", "kavortpx"}}));
    EXPECT_EQ(stand_ins.unit("kavortpx").at("active"), "failed");
    EXPECT_TRUE(contains(read_file("/var/log/KavorBackup/KavorTpxSvc.log"), "FIPS module ["));

    stand_ins.fail("systemctl", "stop", 1, "Job failed.\n");
    run = run_tpx({"--uninstall"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(contains(run.err, "\nUninstall service failed: Child execution has failed. Exit code: [1]."))
        << run.err;
    EXPECT_TRUE(path_exists(unit));

    // Lifts the failure set for systemctl above, so that the same command can now go through.
    stand_ins.pass("systemctl");
    stand_ins.clear_calls();
    run = run_tpx({"--uninstall"});
    EXPECT_EQ(run.code, 0) << run.err;
    // The service is stopped and disabled while its unit still exists; the file is removed last,
    // so a failure at the stop leaves the unit in place, as the run before showed.
    EXPECT_EQ(stand_ins.calls(), (call_list{{"systemctl", "stop", "kavortpx"},
                                            {"systemctl", "disable", "kavortpx"},
                                            {"systemctl", "daemon-reload"},
                                            {"rm", "-f", unit}}));
    EXPECT_FALSE(path_exists(unit));
}

}  // namespace
