// Load benchmark of the service: concurrent clients, each on its own TLS session, calling
// "GetShareInfo" of one share on the command server of a running kavortpx service process:
//   BM_Tpx_Load/clients:C/calls:K/idle:I/resume:R   C clients at once (1, 8, 32, 200), K calls
//       per session (1: a new session for every call; 20), each client making max(20, 400 / C
//       rounded up to 20) calls; with I (0 or 200) idle TCP connections held open beside them
//       that never send a byte (no session type, no tag, no TLS). With R = 1 (calls:1, idle:0
//       only) each client keeps the TLS session the service handed out and resumes it at its
//       next connection (the service still checks the client's certificate against its store);
//       the table's "resumed" column gives the share of the sessions that resumed.
//   BM_Tpx_Load_Attack/clients:C/calls:K/sources:S/sends:B   the same clients beside a flood that
//       holds more connections than the service takes on before their session starts and reopens,
//       as fast as it can, each connection the service closes: from one address (S = 1, 288
//       connections from 127.0.0.2), from eight (S = 8, 320 connections from 127.0.0.2 ..
//       127.0.0.9) or from 249 (S = 249, 127.0.0.2 .. 127.0.0.250, 31 each, one fewer than an
//       address's share, as many as the descriptors allow); each sends nothing (B = 0) or the whole
//       36-byte kRPC header of an MTL connection at once (B = 36) and then stalls; the clients come
//       from 127.0.0.1. Its table gives the flood's connections and the connections per second it
//       makes again (those the service closed) from the clients' start on, beside them, and the
//       service's descriptors; its set-up columns give the median, the slowest and how many took
//       more than 1 s. One more run, clients:50/calls:1/sources:249/sends:36, starts 50 clients'
//       1,000 sessions beside the header from 249 addresses.
//   BM_Tpx_Load_FloodLog/sources:S/sends:B   the flood from 249 addresses alone for 60 s, after a
//       call whose dataset names a marker: the bytes the service's log (KavorTpxSvc.log) gained a
//       second, its rotations, and whether the marker's line is still in the log or its newest
//       archive (KavorTpxSvc.log.gz) after it.
// For each run it gives the calls per second (successful calls over the wall time from the
// clients' common start to the last one's end, session set-ups included), the median and the
// 99th percentile of a call's round trip, the median of a session's set-up (connect, "CERT",
// TLS handshake), the failed calls (a call that failed, or did not run because its session could
// not be made), the service process's CPU time (user and system) and minor page faults per served
// call from the clients' start to the last one's end (/proc/<pid>/stat: they count the service's
// own work, whatever else the machine does), and its threads, resident memory and open descriptors
// (/proc/<pid>/status and /proc/<pid>/fd) before the run, at its peak (sampled every 50 ms) and
// after it: 2 s after the service has let the connections go (its threads and descriptors back
// where they were, or 15 s), as it gives free memory back once a second. The program ends with
// the same figures as one table, the service's figures at its start and at the end, and the
// machine's load average.
//
// The service is kavortpx itself in the sandbox, as its supervisor starts it ("service-process"
// with the pipe pair) from "/opt/kavor/tpx" with the real kavorzfsagent and kavornfsagent, a
// zfs-fuse pool made inside, a server pair in "/etc/kavor/certs" that trusts the client's
// certificate, FIPS off and a port of its own on loopback; the client is
// test_support::tpx_client_t ("CERT", pinned TLS, "DoRpc" frames, "FinishSession"). The program
// runs itself again inside a sandbox (holding the machine-wide ZFS test turn outside) and prints
// what the run inside printed. Loops are bounded in count and in time: no session or call starts
// 120 s after its run began, and a run that has not ended 300 s after its start ends the program.
// Without ZFS or a sandbox every run is skipped with the reason. No result is asserted.
//
// --service-env=NAME=VALUE (repeatable) sets NAME in the service process's environment, e.g.
// GLIBC_TUNABLES, to compare the malloc tunables the service does not set itself in one build
// (its mallopt arena cap overrides glibc.malloc.arena_max, and its trim runs in every run).
// --service-nofile=N starts the service process with a soft descriptor limit (RLIMIT_NOFILE) of N,
// and --service-nofile=unit with the LimitNOFILE of scripts/kavortpx.service, as systemd starts it
// (1024 is systemd's default); without it the service has the program's limit, raised to its hard
// one.
//
//   BM_Tpx_Calls/service:S/method:M/clients:C   C clients at once (20 calls per session) calling M
//       (0 "GetShareInfo" of one share, 2000 calls in all; 1 "CreateBackup" of that share, a new
//       snapshot each call, 100 calls in all) on this build's service (S = 1) or, with
//       --baseline-tpx=PATH, on the kavortpx program at PATH (S = 0), an earlier build to compare
//       with, each run of it just before the same run of this build; each service on a pool and
//       share of its own, one service running at a time. The program ends with the calls per
//       second of both side by side (successful calls; the failed ones counted beside; the median
//       run of each with --benchmark_repetitions) and their ratio.
//
//   build/release/bench/kavor_bench_tpx_load [--benchmark_filter=clients:200] [--service-env=N=V]
//       [--baseline-tpx=/path/to/an/earlier/kavortpx] [--service-nofile=N|unit]
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/text/guid.h"
#include "CommonLib/threads/child_process.h"
#include "bench/sandbox_rerun.h"
#include "network/tests/net_test_support.h"
#include "rpc/session_start.h"
#include "rpc/session_types.h"
#include "service/certs/tests/cert_store_test_support.h"
#include "tests/support/connection_flood.h"
#include "tests/support/file_text.h"
#include "tests/support/file_wait.h"
#include "tests/support/sandbox.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"
#include "tests/support/tls_session_keeper.h"
#include "tests/support/tpx_client.h"
#include "tests/support/zfs_test_environment.h"
#include "tests/support/zfs_test_pool.h"

namespace {

using clock_type = std::chrono::steady_clock;
using test_support::TestIdentity;

constexpr const char* kTpxProgram = "/opt/kavor/tpx/kavortpx";
// Where --baseline-tpx's program goes: beside the agents and the configuration it reads.
constexpr const char* kBaselineProgram = "/opt/kavor/tpx/kavortpx.baseline";
// No session or call starts this long after its run began.
constexpr std::chrono::seconds kRunDeadline{120};
// A run still going this long after its start ends the program.
constexpr std::chrono::seconds kRunWatchdog{300};
// The longest wait for the service to let a run's connections go.
constexpr std::chrono::seconds kSettleLimit{15};
// How long after that the resident memory is read.
constexpr std::chrono::milliseconds kTrimWait{2000};

// Why the runs are skipped; empty when they can run.
std::string& skip_reason() {
    static std::string reason;
    return reason;
}

// What /proc says of a process.
struct proc_figures_t {
    int threads = 0;
    double rss_mib = 0;
    int fds = 0;
    double cpu_ms = 0;          // user and system time of all its threads so far
    uint64_t minor_faults = 0;  // so far
};

// The process's CPU time and minor faults from /proc/<pid>/stat, whose second field (the command
// in parentheses) may hold blanks: the fields are counted from the last ')'.
void read_proc_stat(pid_t pid, proc_figures_t& figures) {
    const std::string text = test_support::read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t name_end = text.rfind(')');
    if (name_end == std::string::npos) {
        return;
    }
    std::vector<std::string> fields;  // from field 3 (state) on
    size_t at = name_end + 2;
    while (at < text.size() && fields.size() < 13) {
        const size_t end = text.find(' ', at);
        fields.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    if (fields.size() < 13) {
        return;
    }
    // Fields 10 (minflt), 14 (utime) and 15 (stime), the last two in clock ticks.
    static const double tick_ms = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    figures.minor_faults = std::strtoull(fields[7].c_str(), nullptr, 10);
    figures.cpu_ms = static_cast<double>(std::strtoull(fields[11].c_str(), nullptr, 10) +
                                         std::strtoull(fields[12].c_str(), nullptr, 10)) *
                     tick_ms;
}

proc_figures_t read_proc(pid_t pid) {
    proc_figures_t figures;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0) {
            figures.rss_mib = std::atof(line.c_str() + 6) / 1024.0;  // kB
        } else if (line.compare(0, 8, "Threads:") == 0) {
            figures.threads = std::atoi(line.c_str() + 8);
        }
    }
    if (DIR* fds = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        while (const dirent* entry = ::readdir(fds)) {
            if (entry->d_name[0] != '.') {
                ++figures.fds;
            }
        }
        ::closedir(fds);
    }
    read_proc_stat(pid, figures);
    return figures;
}

// What --service-env adds to the service process's environment.
std::map<std::string, std::string>& service_environment() {
    static std::map<std::string, std::string> environment;
    return environment;
}

// What --baseline-tpx names; empty without it.
std::string& baseline_program() {
    static std::string path;
    return path;
}

// The soft descriptor limit --service-nofile gives the service process; 0 without it.
rlim_t& service_nofile() {
    static rlim_t limit = 0;
    return limit;
}

// The LimitNOFILE= of the unit file as it is delivered; 0 when it sets none.
rlim_t unit_nofile() {
    std::istringstream unit(test_support::read_file(std::string(KAVOR_SOURCE_SCRIPTS) + "/kavortpx.service"));
    std::string line;
    while (std::getline(unit, line)) {
        if (line.rfind("LimitNOFILE=", 0) == 0) {
            return std::strtoull(line.c_str() + std::strlen("LimitNOFILE="), nullptr, 10);
        }
    }
    return 0;
}

// Takes the --service-env=NAME=VALUE options out of the arguments into service_environment(),
// and --baseline-tpx=PATH into baseline_program(); false with the option's text on standard error
// when one has no NAME=.
bool take_service_environment(int& argc, char** argv) {
    static const std::string kOption = "--service-env=";
    static const std::string kBaseline = "--baseline-tpx=";
    static const std::string kNofile = "--service-nofile=";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.compare(0, kBaseline.size(), kBaseline) == 0) {
            baseline_program() = argument.substr(kBaseline.size());
            continue;
        }
        if (argument.compare(0, kNofile.size(), kNofile) == 0) {
            const std::string value = argument.substr(kNofile.size());
            service_nofile() = value == "unit" ? unit_nofile() : std::strtoull(value.c_str(), nullptr, 10);
            if (service_nofile() == 0) {
                std::fprintf(stderr, "%s: expected %sN or %sunit (with a LimitNOFILE in the unit)\n", argv[i],
                             kNofile.c_str(), kNofile.c_str());
                return false;
            }
            continue;
        }
        if (argument.compare(0, kOption.size(), kOption) != 0) {
            argv[kept++] = argv[i];
            continue;
        }
        const std::string setting = argument.substr(kOption.size());
        const size_t equals = setting.find('=');
        if (equals == 0 || equals == std::string::npos) {
            std::fprintf(stderr, "%s: expected %sNAME=VALUE\n", argv[i], kOption.c_str());
            return false;
        }
        service_environment()[setting.substr(0, equals)] = setting.substr(equals + 1);
    }
    argc = kept;
    argv[argc] = nullptr;
    return true;
}

std::string load_average() {
    std::string text = test_support::read_file("/proc/loadavg");
    // "0.52 0.58 0.59 1/467 12345": the three averages.
    size_t end = 0;
    for (int field = 0; field < 3 && end != std::string::npos; ++field) {
        end = text.find(' ', end + (field == 0 ? 0 : 1));
    }
    return end == std::string::npos ? text : text.substr(0, end);
}

// The server's certificate pair in "/etc/kavor/certs" and the client's, made once for every
// service the program starts.
struct identities_t {
    std::string client_certificate;
    std::string client_key;
    std::string server_fingerprint;
};

const identities_t& identities(const std::string& folder) {
    static identities_t* made = nullptr;
    if (made == nullptr) {
        if (std::system("groupadd --system kavor-grp-certs") != 0) {
            throw std::runtime_error("groupadd kavor-grp-certs failed");
        }
        const TestIdentity server = TestIdentity::SelfSigned(test_support::CertSpec());
        const TestIdentity client = TestIdentity::SelfSigned(test_support::CertSpec());
        test_support::make_directory("/etc/kavor");
        test_support::make_directory("/etc/kavor/certs");
        test_support::make_directory("/etc/kavor/certs/client");
        test_support::write_pem_pair(server, "/etc/kavor/certs");
        client.cert.WritePem("/etc/kavor/certs/client/cert_" + guid::guid_t::Create().ToAString() + ".pem");
        made = new identities_t{folder + "/client.pem", folder + "/client.key",
                                test_support::sha1_fingerprint(server.cert)};
        client.cert.WritePem(made->client_certificate);
        client.key.WritePrivatePem(made->client_key);
    }
    return *made;
}

// Inside the sandbox: the pool, the service's configuration and certificates, the running
// service process and the share, made on first use and kept for all runs. The setup of this
// build's program (get()) and that of --baseline-tpx's (baseline()) have a pool, a share and a
// database each; the one that runs stops the other first (both read the configuration file beside
// them), and starts its own again when it was stopped.
class service_setup_t {
public:
    static service_setup_t& get() { return of(kTpxProgram); }
    static service_setup_t& baseline() { return of(kBaselineProgram); }
    // The setup of this build when get() has made it, else null.
    static service_setup_t*& made() {
        static service_setup_t* setup = nullptr;
        return setup;
    }

    const std::string& failure() const { return failure_; }
    const std::string& share() const { return share_; }
    const test_support::tpx_client_options_t& client_options() const { return client_; }
    pid_t pid() const { return service_ ? service_->GetPid() : -1; }
    uint16_t port() const { return client_.port; }
    const proc_figures_t& at_start() const { return at_start_; }
    // The folder of the running service's logs.
    const std::string& log_folder() const { return logs_; }

    // Ends the service (SIGTERM, then its shutdown; killed after 10 s).
    void stop() { service_.reset(); }

    // The service's figures once its threads and descriptors are down to those of `before` (or
    // after kSettleLimit): a connection's descriptors are closed up to a second after its thread
    // ended, when the server thread prunes the finished processors.
    proc_figures_t settled(const proc_figures_t& before) const {
        const auto limit = clock_type::now() + kSettleLimit;
        proc_figures_t now = read_proc(pid());
        while ((now.threads > before.threads || now.fds > before.fds) && clock_type::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            now = read_proc(pid());
        }
        // The service gives freed memory back once a second.
        std::this_thread::sleep_for(kTrimWait);
        return read_proc(pid());
    }

private:
    static service_setup_t& of(const std::string& program) {
        static std::map<std::string, service_setup_t*> setups;
        service_setup_t*& setup = setups[program];
        for (auto& other : setups) {
            if (other.second != nullptr && other.second != setup) {
                other.second->stop();
            }
        }
        if (setup == nullptr) {
            setup = new service_setup_t(program);
            if (program == kTpxProgram) {
                made() = setup;
            }
        } else if (!setup->service_ && setup->failure_.empty()) {
            try {
                setup->start();
            } catch (const std::exception& e) {
                setup->failure_ = e.what();
            }
        }
        return *setup;
    }

    explicit service_setup_t(std::string program) : program_(std::move(program)) {
        try {
            prepare();
            start();
        } catch (const std::exception& e) {
            failure_ = e.what();
        }
    }

    void prepare() {
        // The agents the service starts find the libzfs stand-in and the zfs front command.
        ::setenv("PATH", test_support::zfs_test_environment_t::path_with_front_command().c_str(), 1);
        ::setenv("LD_LIBRARY_PATH", test_support::zfs_test_environment_t::stand_in_library_folder().c_str(),
                 1);
        folder_ = std::make_unique<test_support::temp_folder_t>("kavor load");
        pool_ = std::make_unique<test_support::zfs_test_pool_t>(folder_->path(),
                                                                test_support::zfs_test_pool_t::options_t());
        if (program_ == kBaselineProgram) {
            // A file copy, not a shell: the path is the caller's text.
            std::error_code error;
            const bool copied =
                !baseline_program().empty() &&
                std::filesystem::copy_file(baseline_program(), kBaselineProgram,
                                           std::filesystem::copy_options::overwrite_existing, error);
            if (copied) {
                std::filesystem::permissions(kBaselineProgram, std::filesystem::perms::owner_all, error);
            }
            if (!copied || error) {
                throw std::runtime_error("no --baseline-tpx program to run: '" + baseline_program() + "' " +
                                         error.message());
            }
        }
        const identities_t& made = identities(folder_->path());
        client_.port = static_cast<uint16_t>(test_support::closed_port());
        client_.certificate_path = made.client_certificate;
        client_.key_path = made.client_key;
        client_.server_fingerprint = made.server_fingerprint;
        share_ = pool_->name() + "/share";
    }

    void start() {
        // A log folder of its own for each start: the service's start shows in its log.
        logs_ = folder_->path() + "/logs" + std::to_string(++starts_);
        const std::string& logs = logs_;
        test_support::make_directory(logs);
        test_support::write_file("/opt/kavor/tpx/KavorTpxConfig",
                                 "FipsMode = no\nBaseLogPath = " + logs +
                                     "\nDatabasePath = " + folder_->path() +
                                     "/tpx.db\nServicePort = " + std::to_string(client_.port) + "\n");

        posix::CChildProcess::SStartParams params(logging::dbg_section(), {}, false);
        params.SetPipeOption("--service-process").SetLogCommandLine(false);
        params.SetEnvironment(service_environment());
        // The child takes the soft limit it is started with; the program's own comes back after.
        rlimit own{};
        ::getrlimit(RLIMIT_NOFILE, &own);
        if (service_nofile() != 0) {
            rlimit lowered = own;
            lowered.rlim_cur = std::min(service_nofile(), own.rlim_max);
            ::setrlimit(RLIMIT_NOFILE, &lowered);
        }
        service_ = std::make_unique<posix::CChildProcess>(program_, params);
        ::setrlimit(RLIMIT_NOFILE, &own);
        const std::string log = logs + "/KavorTpxSvc.log";
        if (!test_support::wait_for_file_text(log, "MTL server: is up and running", 120000)) {
            throw std::runtime_error("the service did not start:\n" + test_support::read_file(log));
        }
        const proc_figures_t before = read_proc(pid());
        test_support::tpx_client_t session(client_);
        const test_support::tpx_answer_t answer = session.do_rpc(
            "CreateShare", test_support::make_rpc_args({"dataset=" + share_, "clientHosts=[host1,host2]",
                                                        "mountPoint=" + folder_->path() + "/share"}));
        if (answer.failed || test_support::rpc_result_reports_failure(answer.rpc_result)) {
            throw std::runtime_error("CreateShare: " +
                                     (answer.failed ? answer.exception : answer.rpc_result));
        }
        session.finish_session();
        at_start_ = settled(before);
    }

private:
    const std::string program_;
    std::string failure_;
    std::string share_;
    std::string logs_;
    int starts_ = 0;
    std::unique_ptr<test_support::temp_folder_t> folder_;
    std::unique_ptr<test_support::zfs_test_pool_t> pool_;
    test_support::tpx_client_options_t client_;
    std::unique_ptr<posix::CChildProcess> service_;
    proc_figures_t at_start_;
};

// The largest figures of the service while a run goes, read every 50 ms on a thread of its own.
class peak_sampler_t {
public:
    explicit peak_sampler_t(pid_t pid) : pid_(pid), thread_([this] { run(); }) {}
    ~peak_sampler_t() { stop(); }

    proc_figures_t stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
        return peak_;
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            const proc_figures_t now = read_proc(pid_);
            peak_.threads = std::max(peak_.threads, now.threads);
            peak_.rss_mib = std::max(peak_.rss_mib, now.rss_mib);
            peak_.fds = std::max(peak_.fds, now.fds);
            if (wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopping_; })) {
                return;
            }
        }
    }

    const pid_t pid_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    proc_figures_t peak_;
    std::thread thread_;
};

// Ends the program when a run has not ended by its watchdog: a hung service must not hold the
// ZFS test turn for ever.
class run_watchdog_t {
public:
    run_watchdog_t()
        : thread_([this] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!wake_.wait_for(lock, kRunWatchdog, [this] { return done_; })) {
                  std::fprintf(stderr, "a run did not end within %lld s: the program ends\n",
                               static_cast<long long>(kRunWatchdog.count()));
                  std::fflush(stdout);
                  std::fflush(stderr);
                  ::_exit(3);
              }
          }) {}
    ~run_watchdog_t() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

// TCP connections to the service that never send a byte, closed when this goes.
class idle_connections_t {
public:
    idle_connections_t(uint16_t port, int count) {
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                fds_.push_back(fd);
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    ~idle_connections_t() {
        for (const int fd : fds_) {
            ::close(fd);
        }
    }
    idle_connections_t(const idle_connections_t&) = delete;
    idle_connections_t& operator=(const idle_connections_t&) = delete;

    int opened() const { return static_cast<int>(fds_.size()); }

private:
    std::vector<int> fds_;
};

// What one client did.
struct client_outcome_t {
    std::vector<double> latencies_ms;  // of the calls that succeeded
    std::vector<double> setups_ms;     // of the sessions made: connect, "CERT", TLS
    int resumed = 0;                   // sessions that resumed the client's TLS session
    int failed = 0;
    std::string first_failure;
};

// A snapshot name not used before by this program.
std::string next_snapshot() {
    static std::atomic<int> snapshot{0};
    return "b" + std::to_string(++snapshot);
}

// The calls of the runs: "GetShareInfo" of the setup's share, or "CreateBackup" of it with a new
// snapshot each call.
enum class call_kind_t { kGetShareInfo, kCreateBackup };

void run_client(const service_setup_t& setup, int calls, int calls_per_session, bool resume,
                clock_type::time_point deadline, client_outcome_t& outcome,
                call_kind_t kind = call_kind_t::kGetShareInfo) {
    const std::wstring info_args = test_support::make_rpc_args({"dataset=" + setup.share()});
    const char* method = kind == call_kind_t::kCreateBackup ? "CreateBackup" : "GetShareInfo";
    test_support::tls_session_keeper_t keeper;
    test_support::tpx_client_options_t options = setup.client_options();
    if (resume) {
        options.session = &keeper;
    }
    int done = 0;
    while (done < calls) {
        const int session_calls = std::min(calls_per_session, calls - done);
        if (clock_type::now() >= deadline) {
            outcome.failed += calls - done;
            if (outcome.first_failure.empty()) {
                outcome.first_failure = "the run's time was over";
            }
            return;
        }
        int made = 0;
        try {
            const auto connecting = clock_type::now();
            test_support::tpx_client_t session(options);
            outcome.setups_ms.push_back(
                std::chrono::duration<double, std::milli>(clock_type::now() - connecting).count());
            outcome.resumed += resume && keeper.resumed() ? 1 : 0;
            for (; made < session_calls && clock_type::now() < deadline; ++made) {
                const std::wstring args = kind == call_kind_t::kCreateBackup
                                              ? test_support::make_rpc_args({"dataset=" + setup.share(),
                                                                             "snapshot=" + next_snapshot()})
                                              : info_args;
                const auto start = clock_type::now();
                const test_support::tpx_answer_t answer = session.do_rpc(method, args);
                const auto end = clock_type::now();
                if (answer.failed || test_support::rpc_result_reports_failure(answer.rpc_result)) {
                    ++outcome.failed;
                    if (outcome.first_failure.empty()) {
                        outcome.first_failure = answer.failed ? answer.exception : answer.rpc_result;
                    }
                } else {
                    outcome.latencies_ms.push_back(
                        std::chrono::duration<double, std::milli>(end - start).count());
                }
            }
            session.finish_session();
        } catch (const std::exception& e) {
            if (outcome.first_failure.empty()) {
                outcome.first_failure = e.what();
            }
        }
        // The calls of this session that did not get an answer.
        const int answered = made;
        outcome.failed += session_calls - answered;
        done += session_calls;
    }
}

// One line of the closing table.
// What every run measures of its clients and of the service.
struct run_figures_t {
    int clients = 0;
    int calls_per_session = 0;
    int calls = 0;
    double calls_per_s = 0;
    double p50_ms = 0;
    double p99_ms = 0;
    double setup_p50_ms = 0;
    double setup_max_ms = 0;
    int setups_over_1s = 0;
    double resumed_share = 0;  // of the sessions made
    int failed = 0;
    // The service's CPU time and minor faults per served call, from the clients' start (the idle
    // connections open) to their end: they count the service's own work, whatever else the
    // machine does. Not taken (0) beside a flood, whose connections the service also spends them
    // on.
    double cpu_us_per_call = 0;
    double faults_per_call = 0;
    proc_figures_t before;
    proc_figures_t at_start;  // as the clients began; not taken beside a flood
    proc_figures_t at_end;    // as the last client ended; not taken beside a flood
    proc_figures_t peak;
    proc_figures_t after;
};

struct run_row_t : run_figures_t {
    int idle = 0;
    int resume = 0;
};

std::vector<run_row_t>& rows() {
    static std::vector<run_row_t> all;
    return all;
}

double percentile(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty()) {
        return 0;
    }
    const size_t rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return sorted[std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1)];
}

// Fills the row's call figures from its clients' outcomes over `seconds`; gives the first
// failure's text, empty when every call was served.
std::string summarize_outcomes(const std::vector<client_outcome_t>& outcomes, double seconds,
                               run_figures_t& row) {
    std::vector<double> latencies;
    std::vector<double> setups;
    std::string first_failure;
    int resumed = 0;
    for (const client_outcome_t& outcome : outcomes) {
        latencies.insert(latencies.end(), outcome.latencies_ms.begin(), outcome.latencies_ms.end());
        setups.insert(setups.end(), outcome.setups_ms.begin(), outcome.setups_ms.end());
        resumed += outcome.resumed;
        row.failed += outcome.failed;
        if (first_failure.empty()) {
            first_failure = outcome.first_failure;
        }
    }
    std::sort(latencies.begin(), latencies.end());
    row.calls_per_s = seconds > 0 ? static_cast<double>(latencies.size()) / seconds : 0;
    if (!latencies.empty() && row.at_end.cpu_ms > 0) {
        const double served = static_cast<double>(latencies.size());
        row.cpu_us_per_call = (row.at_end.cpu_ms - row.at_start.cpu_ms) * 1000.0 / served;
        row.faults_per_call =
            static_cast<double>(row.at_end.minor_faults - row.at_start.minor_faults) / served;
    }
    row.p50_ms = percentile(latencies, 0.50);
    row.p99_ms = percentile(latencies, 0.99);
    std::sort(setups.begin(), setups.end());
    row.setup_p50_ms = percentile(setups, 0.50);
    row.setup_max_ms = setups.empty() ? 0 : setups.back();
    row.setups_over_1s =
        static_cast<int>(setups.end() - std::upper_bound(setups.begin(), setups.end(), 1000.0));
    row.resumed_share =
        setups.empty() ? 0 : static_cast<double>(resumed) / static_cast<double>(setups.size());
    return first_failure;
}

void BM_Tpx_Load(benchmark::State& state) {
    if (!skip_reason().empty()) {
        state.SkipWithError(skip_reason().c_str());
        return;
    }
    auto& setup = service_setup_t::get();
    if (!setup.failure().empty()) {
        state.SkipWithError(setup.failure().c_str());
        return;
    }
    const int clients = static_cast<int>(state.range(0));
    const int calls_per_session = static_cast<int>(state.range(1));
    const int idle = static_cast<int>(state.range(2));
    const bool resume = state.range(3) != 0;
    const int calls = std::max(20, (400 / clients + 19) / 20 * 20);
    for (auto _ : state) {
        run_row_t row;
        row.clients = clients;
        row.calls_per_session = calls_per_session;
        row.idle = idle;
        row.resume = resume ? 1 : 0;
        row.calls = clients * calls;
        const run_watchdog_t watchdog;
        row.before = read_proc(setup.pid());
        peak_sampler_t sampler(setup.pid());
        std::vector<client_outcome_t> outcomes(static_cast<size_t>(clients));
        double seconds = 0;
        {
            const idle_connections_t idle_connections(setup.port(), idle);
            if (idle_connections.opened() != idle) {
                std::fprintf(stderr, "only %d of %d idle connections opened\n", idle_connections.opened(),
                             idle);
            }
            // The service gives each accepted connection a thread: once they all run, its work on
            // the idle connections is done and counts in no call's figures (or after 5 s).
            const auto accepting_until = clock_type::now() + std::chrono::seconds(5);
            while (read_proc(setup.pid()).threads < row.before.threads + idle_connections.opened() &&
                   clock_type::now() < accepting_until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            std::mutex mutex;
            std::condition_variable gate;
            bool open = false;
            const auto start = clock_type::now();
            const auto deadline = start + kRunDeadline;
            std::vector<std::thread> threads;
            for (int i = 0; i < clients; ++i) {
                threads.emplace_back([&, i] {
                    {
                        std::unique_lock<std::mutex> lock(mutex);
                        gate.wait(lock, [&] { return open; });
                    }
                    run_client(setup, calls, calls_per_session, resume, deadline,
                               outcomes[static_cast<size_t>(i)]);
                });
            }
            row.at_start = read_proc(setup.pid());
            const auto began = clock_type::now();
            {
                std::lock_guard<std::mutex> lock(mutex);
                open = true;
            }
            gate.notify_all();
            for (auto& thread : threads) {
                thread.join();
            }
            seconds = std::chrono::duration<double>(clock_type::now() - began).count();
            row.at_end = read_proc(setup.pid());
        }
        row.peak = sampler.stop();
        row.after = setup.settled(row.before);
        state.SetIterationTime(seconds);

        const std::string first_failure = summarize_outcomes(outcomes, seconds, row);
        if (!first_failure.empty()) {
            std::fprintf(stderr, "clients %d, calls %d, idle %d: %d failed, the first: %s\n", clients,
                         calls_per_session, idle, row.failed, first_failure.c_str());
        }
        state.counters["calls/s"] = row.calls_per_s;
        state.counters["p50_ms"] = row.p50_ms;
        state.counters["p99_ms"] = row.p99_ms;
        state.counters["setup_p50_ms"] = row.setup_p50_ms;
        state.counters["resumed"] = row.resumed_share;
        state.counters["failed"] = row.failed;
        state.counters["cpu_us/call"] = row.cpu_us_per_call;
        state.counters["faults/call"] = row.faults_per_call;
        state.counters["rss_MiB_after"] = row.after.rss_mib;
        state.counters["rss_MiB_peak"] = row.peak.rss_mib;
        rows().push_back(row);
    }
}

void load_runs(benchmark::internal::Benchmark* bench) {
    for (const int idle : {0, 200}) {
        for (const int calls_per_session : {1, 20}) {
            for (const int clients : {1, 8, 32, 200}) {
                bench->Args({clients, calls_per_session, idle, 0});
            }
        }
    }
    // A session per call, resumed: what the check of a resumed session costs beside a full
    // handshake's.
    for (const int clients : {1, 8, 32, 200}) {
        bench->Args({clients, 1, 0, 1});
    }
}
BENCHMARK(BM_Tpx_Load)
    ->ArgNames({"clients", "calls", "idle", "resume"})
    ->Apply(load_runs)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One line of the calls' table.
struct calls_row_t {
    int service = 0;
    int method = 0;
    int clients = 0;
    int calls = 0;
    double calls_per_s = 0;
    double p50_ms = 0;
    int failed = 0;
};

std::vector<calls_row_t>& calls_rows() {
    static std::vector<calls_row_t> all;
    return all;
}

void BM_Tpx_Calls(benchmark::State& state) {
    if (!skip_reason().empty()) {
        state.SkipWithError(skip_reason().c_str());
        return;
    }
    const int service = static_cast<int>(state.range(0));
    if (service == 0 && baseline_program().empty()) {
        state.SkipWithError("no --baseline-tpx given");
        return;
    }
    auto& setup = service == 0 ? service_setup_t::baseline() : service_setup_t::get();
    if (!setup.failure().empty()) {
        state.SkipWithError(setup.failure().c_str());
        return;
    }
    const int method = static_cast<int>(state.range(1));
    const int clients = static_cast<int>(state.range(2));
    const int total = method == 1 ? 100 : 2000;
    const int calls = std::max(method == 1 ? 5 : 20, total / clients);
    for (auto _ : state) {
        calls_row_t row;
        row.service = service;
        row.method = method;
        row.clients = clients;
        row.calls = clients * calls;
        const run_watchdog_t watchdog;
        std::vector<client_outcome_t> outcomes(static_cast<size_t>(clients));
        const auto start = clock_type::now();
        const auto deadline = start + kRunDeadline;
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i) {
            threads.emplace_back([&, i] {
                run_client(setup, calls, 20, false, deadline, outcomes[static_cast<size_t>(i)],
                           method == 1 ? call_kind_t::kCreateBackup : call_kind_t::kGetShareInfo);
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
        state.SetIterationTime(seconds);
        run_figures_t figures;
        const std::string first_failure = summarize_outcomes(outcomes, seconds, figures);
        if (!first_failure.empty()) {
            std::fprintf(stderr, "service %d, method %d, clients %d: %d failed, the first: %s\n", service,
                         method, clients, figures.failed, first_failure.c_str());
        }
        row.calls_per_s = figures.calls_per_s;
        row.p50_ms = figures.p50_ms;
        row.failed = figures.failed;
        state.counters["calls/s"] = row.calls_per_s;
        state.counters["p50_ms"] = row.p50_ms;
        state.counters["failed"] = row.failed;
        calls_rows().push_back(row);
    }
}

// Each run of the baseline just before the same run of this build, so that both meet the machine
// alike (a switch restarts the other service, on the pool it had).
void calls_runs(benchmark::internal::Benchmark* bench) {
    for (const int method : {0, 1}) {
        for (const int clients : {1, 8}) {
            for (const int service : {0, 1}) {
                bench->Args({service, method, clients});
            }
        }
    }
}
BENCHMARK(BM_Tpx_Calls)
    ->ArgNames({"service", "method", "clients"})
    ->Apply(calls_runs)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The calls per second of both services side by side: the median run of each (with
// --benchmark_repetitions, the runs of one kind scatter less than single ones).
void print_calls_table() {
    if (calls_rows().empty()) {
        return;
    }
    const auto median = [](int service, int method, int clients) {
        std::vector<calls_row_t> runs;
        for (const calls_row_t& row : calls_rows()) {
            if (row.service == service && row.method == method && row.clients == clients) {
                runs.push_back(row);
            }
        }
        std::sort(runs.begin(), runs.end(),
                  [](const calls_row_t& a, const calls_row_t& b) { return a.calls_per_s < b.calls_per_s; });
        return runs.empty() ? calls_row_t{} : runs[runs.size() / 2];
    };
    std::printf(
        "\ncalls: method       clients  calls runs | baseline calls/s  p50 ms failed | this calls/s  p50 ms "
        "failed | ratio\n");
    for (const int method : {0, 1}) {
        for (const int clients : {1, 8}) {
            const calls_row_t base = median(0, method, clients);
            const calls_row_t mine = median(1, method, clients);
            int runs = 0;
            for (const calls_row_t& row : calls_rows()) {
                runs += row.service == 1 && row.method == method && row.clients == clients ? 1 : 0;
            }
            if (runs == 0) {
                continue;
            }
            std::printf("       %-12s %7d %6d %4d | %16.1f %7.2f %6d | %12.1f %7.2f %6d | %5.3f\n",
                        method == 1 ? "CreateBackup" : "GetShareInfo", clients, mine.calls, runs,
                        base.calls_per_s, base.p50_ms, base.failed, mine.calls_per_s, mine.p50_ms,
                        mine.failed, base.calls_per_s > 0 ? mine.calls_per_s / base.calls_per_s : 0.0);
        }
    }
}

// One line of the attacks' table.
struct attack_row_t : run_figures_t {
    int sources = 0;
    int sends = 0;  // what each flood connection sends at once: nothing, or the 36-byte kRPC header
    size_t holding = 0;
    double flood_per_s = 0;
};

// The flood's addresses and how many connections it holds: 288 from one address, 320 from eight,
// or from 249 (127.0.0.2 to 127.0.0.250) one fewer than an address's share each, as many as the
// benchmark's descriptors leave room for beside its clients.
std::pair<std::vector<std::string>, size_t> flood_shape(int sources) {
    std::vector<std::string> addresses = test_support::loopback_addresses(2, 1 + sources);
    if (sources == 1) {
        return {addresses, 288};
    }
    if (sources == 8) {
        return {addresses, 320};
    }
    const size_t per_source = kavorrpc::session_start_limits_t::kDefaultMaxPendingPerSource - 1;
    const size_t limit = test_support::descriptor_limit();
    const size_t room = limit > 2048 ? (limit - 2048) / addresses.size() : 0;
    return {addresses, addresses.size() * std::min(per_source, room)};
}

// The MTL session type, a new connection id and the reattach flag 0.
std::vector<uint8_t> krpc_header() {
    std::vector<unsigned char> type;
    kavorrpc::MtlSessionType().ToBytes(type);
    std::vector<unsigned char> id;
    guid::guid_t::Create().ToBytes(id);
    std::vector<uint8_t> header(type.begin(), type.end());
    header.insert(header.end(), id.begin(), id.end());
    header.insert(header.end(), {0, 0, 0, 0});
    return header;
}

std::vector<attack_row_t>& attack_rows() {
    static std::vector<attack_row_t> all;
    return all;
}

void BM_Tpx_Load_Attack(benchmark::State& state) {
    if (!skip_reason().empty()) {
        state.SkipWithError(skip_reason().c_str());
        return;
    }
    auto& setup = service_setup_t::get();
    if (!setup.failure().empty()) {
        state.SkipWithError(setup.failure().c_str());
        return;
    }
    const int clients = static_cast<int>(state.range(0));
    const int calls_per_session = static_cast<int>(state.range(1));
    const int sources = static_cast<int>(state.range(2));
    const int sends = static_cast<int>(state.range(3));
    const int calls = std::max(20, (400 / clients + 19) / 20 * 20);
    for (auto _ : state) {
        attack_row_t row;
        row.clients = clients;
        row.calls_per_session = calls_per_session;
        row.sources = sources;
        row.sends = sends;
        row.calls = clients * calls;
        const run_watchdog_t watchdog;
        row.before = read_proc(setup.pid());
        peak_sampler_t sampler(setup.pid());
        std::vector<client_outcome_t> outcomes(static_cast<size_t>(clients));
        double seconds = 0;
        {
            test_support::flood_plan_t plan;
            std::tie(plan.sources, plan.holding) = flood_shape(sources);
            row.holding = plan.holding;
            if (sends != 0) {
                plan.greeting = [](uint64_t) { return krpc_header(); };
            }
            plan.max_connects = std::numeric_limits<uint64_t>::max();
            plan.max_ms = static_cast<int>(kRunDeadline.count() * 1000);
            test_support::connection_flood_t flood(setup.port(), plan);
            flood.wait_connects(plan.holding);
            const uint64_t established = flood.connects();
            const auto start = clock_type::now();
            const auto deadline = start + kRunDeadline;
            std::vector<std::thread> threads;
            for (int i = 0; i < clients; ++i) {
                threads.emplace_back([&, i] {
                    run_client(setup, calls, calls_per_session, false, deadline,
                               outcomes[static_cast<size_t>(i)]);
                });
            }
            for (auto& thread : threads) {
                thread.join();
            }
            seconds = std::chrono::duration<double>(clock_type::now() - start).count();
            // The connections it made again from the clients' start on.
            const uint64_t connects = flood.stop() - established;
            const double flood_seconds = std::chrono::duration<double>(clock_type::now() - start).count();
            row.flood_per_s = flood_seconds > 0 ? static_cast<double>(connects) / flood_seconds : 0;
        }
        row.peak = sampler.stop();
        row.after = setup.settled(row.before);
        state.SetIterationTime(seconds);

        const std::string first_failure = summarize_outcomes(outcomes, seconds, row);
        if (!first_failure.empty()) {
            std::fprintf(
                stderr,
                "attack from %d addresses sending %d bytes, clients %d, calls %d: %d failed, the first: "
                "%s\n",
                sources, sends, clients, calls_per_session, row.failed, first_failure.c_str());
        }
        state.counters["calls/s"] = row.calls_per_s;
        state.counters["p99_ms"] = row.p99_ms;
        state.counters["failed"] = row.failed;
        state.counters["flood_conn/s"] = row.flood_per_s;
        attack_rows().push_back(row);
    }
}

void attack_runs(benchmark::internal::Benchmark* bench) {
    // Idle connections from one address, eight and 249; the whole header at once from one and
    // from 249.
    const std::pair<int, int> floods[] = {{1, 0}, {8, 0}, {249, 0}, {1, 36}, {249, 36}};
    for (const auto& flood : floods) {
        for (const int calls_per_session : {1, 20}) {
            for (const int clients : {1, 8}) {
                bench->Args({clients, calls_per_session, flood.first, flood.second});
            }
        }
    }
    // 50 clients of 20 sessions (a call each) beside the header from 249 addresses: how the
    // sessions of many clients start while the flood's connections stall after their header.
    bench->Args({50, 1, 249, 36});
}
BENCHMARK(BM_Tpx_Load_Attack)
    ->ArgNames({"clients", "calls", "sources", "sends"})
    ->Apply(attack_runs)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// What a flood alone costs the service's log, in one line of its table.
struct flood_log_row_t {
    int sources = 0;
    int sends = 0;
    size_t holding = 0;
    double seconds = 0;
    double flood_per_s = 0;
    uint64_t bytes = 0;  // the log gained, rotations left out
    int rotations = 0;
    bool marker_kept = false;
};

std::vector<flood_log_row_t>& flood_log_rows() {
    static std::vector<flood_log_row_t> all;
    return all;
}

uint64_t file_bytes(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

// The text of a gzip file; empty when there is none.
std::string gzip_text(const std::string& path) {
    std::string text;
    gzFile file = ::gzopen(path.c_str(), "rb");
    if (file == nullptr) {
        return text;
    }
    char buffer[65536];
    int got = 0;
    while ((got = ::gzread(file, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(got));
    }
    ::gzclose(file);
    return text;
}

// The log's newest archive, and its inode (a rotation writes a new one); 0 when there is none.
ino_t archive_inode(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

constexpr std::chrono::seconds kFloodLogTime{60};

// BM_Tpx_Load_FloodLog/sources:249/sends:B: the flood of the attacks from 249 addresses alone,
// for a minute: a call whose dataset names a marker first, then the flood; the bytes the service's
// log (KavorTpxSvc.log) gained per second, its rotations, and whether the marker's line is still in
// the log or its newest archive (KavorTpxSvc.log.gz) after the flood.
void BM_Tpx_Load_FloodLog(benchmark::State& state) {
    if (!skip_reason().empty()) {
        state.SkipWithError(skip_reason().c_str());
        return;
    }
    auto& setup = service_setup_t::get();
    if (!setup.failure().empty()) {
        state.SkipWithError(setup.failure().c_str());
        return;
    }
    const int sources = static_cast<int>(state.range(0));
    const int sends = static_cast<int>(state.range(1));
    for (auto _ : state) {
        flood_log_row_t row;
        row.sources = sources;
        row.sends = sends;
        const run_watchdog_t watchdog;
        const std::string log = setup.log_folder() + "/KavorTpxSvc.log";
        const std::string archive = log + ".gz";
        static int runs = 0;
        const std::string marker = "flood-log-marker-" + std::to_string(++runs);
        {
            test_support::tpx_client_t session(setup.client_options());
            session.do_rpc("GetShareInfo",
                           test_support::make_rpc_args({"dataset=" + setup.share() + marker}));
            session.finish_session();
        }
        const uint64_t size_before = file_bytes(log);
        ino_t archive_at = archive_inode(archive);
        uint64_t size_at = size_before;
        {
            test_support::flood_plan_t plan;
            std::tie(plan.sources, plan.holding) = flood_shape(sources);
            row.holding = plan.holding;
            if (sends != 0) {
                plan.greeting = [](uint64_t) { return krpc_header(); };
            }
            plan.max_connects = std::numeric_limits<uint64_t>::max();
            plan.max_ms = static_cast<int>(kRunDeadline.count() * 1000);
            test_support::connection_flood_t flood(setup.port(), plan);
            flood.wait_connects(plan.holding);
            const uint64_t established = flood.connects();
            const auto start = clock_type::now();
            // A rotation writes a new archive: the file's bytes are counted only without one.
            while (clock_type::now() - start < kFloodLogTime) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                const ino_t now_archive = archive_inode(archive);
                const uint64_t size = file_bytes(log);
                if (now_archive != archive_at) {
                    ++row.rotations;
                    archive_at = now_archive;
                }
                size_at = size;
            }
            row.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
            row.flood_per_s = static_cast<double>(flood.stop() - established) / row.seconds;
        }
        if (row.rotations == 0) {
            row.bytes = size_at - size_before;
        }
        row.marker_kept = test_support::read_file(log).find(marker) != std::string::npos ||
                          gzip_text(archive).find(marker) != std::string::npos;
        state.SetIterationTime(row.seconds);
        state.counters["log_bytes/s"] =
            row.rotations == 0 ? static_cast<double>(row.bytes) / row.seconds : -1;
        state.counters["rotations"] = row.rotations;
        state.counters["marker_kept"] = row.marker_kept ? 1 : 0;
        flood_log_rows().push_back(row);
    }
}
BENCHMARK(BM_Tpx_Load_FloodLog)
    ->ArgNames({"sources", "sends"})
    ->Args({249, 0})
    ->Args({249, 36})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void print_flood_log_table() {
    if (flood_log_rows().empty()) {
        return;
    }
    std::printf(
        "\nflood log: sources sends holding seconds flood conn/s log bytes/s rotations marker kept\n");
    for (const flood_log_row_t& r : flood_log_rows()) {
        if (r.rotations == 0) {
            std::printf("%18d %5d %7zu %7.1f %12.0f %11.0f %9d %11s\n", r.sources, r.sends, r.holding,
                        r.seconds, r.flood_per_s, static_cast<double>(r.bytes) / r.seconds, r.rotations,
                        r.marker_kept ? "yes" : "no");
        } else {
            std::printf("%18d %5d %7zu %7.1f %12.0f %11s %9d %11s\n", r.sources, r.sends, r.holding,
                        r.seconds, r.flood_per_s, "(rotated)", r.rotations, r.marker_kept ? "yes" : "no");
        }
    }
}

void print_attack_table() {
    if (attack_rows().empty()) {
        return;
    }
    std::printf(
        "\nflood: clients calls/session sources sends holding  calls  calls/s  p50 ms  p99 ms set-up p50 "
        "set-up max over 1 s failed "
        "flood conn/s |"
        " threads before/peak/after | RSS MiB before/peak/after | fds before/peak/after\n");
    for (const attack_row_t& r : attack_rows()) {
        std::printf(
            "%14d %13d %7d %5d %7zu %6d %8.0f %7.2f %7.2f %10.2f %10.2f %9d %6d %12.0f | %7d %5d %5d | %8.1f "
            "%7.1f %7.1f | "
            "%5d %5d %5d\n",
            r.clients, r.calls_per_session, r.sources, r.sends, r.holding, r.calls, r.calls_per_s, r.p50_ms,
            r.p99_ms, r.setup_p50_ms, r.setup_max_ms, r.setups_over_1s, r.failed, r.flood_per_s,
            r.before.threads, r.peak.threads, r.after.threads, r.before.rss_mib, r.peak.rss_mib,
            r.after.rss_mib, r.before.fds, r.peak.fds, r.after.fds);
    }
}

std::string figures_text(const proc_figures_t& f) {
    char text[64];
    std::snprintf(text, sizeof text, "%d threads, %.1f MiB, %d fds", f.threads, f.rss_mib, f.fds);
    return text;
}

void print_table() {
    if (rows().empty()) {
        return;
    }
    auto& setup = service_setup_t::get();
    std::printf(
        "\nclients calls/session idle resumed  calls  calls/s  p50 ms  p99 ms set-up p50 failed | service "
        "CPU "
        "us/call faults/call | threads before/peak/after | RSS MiB before/peak/after | fds "
        "before/peak/after\n");
    for (const run_row_t& r : rows()) {
        std::printf(
            "%7d %13d %4d %7.2f %6d %8.0f %7.2f %7.2f %10.2f %6d | %19.0f %11.1f | %7d %5d %5d "
            "| %8.1f %7.1f %7.1f | %5d %5d %5d\n",
            r.clients, r.calls_per_session, r.idle, r.resumed_share, r.calls, r.calls_per_s, r.p50_ms,
            r.p99_ms, r.setup_p50_ms, r.failed, r.cpu_us_per_call, r.faults_per_call, r.before.threads,
            r.peak.threads, r.after.threads, r.before.rss_mib, r.peak.rss_mib, r.after.rss_mib, r.before.fds,
            r.peak.fds, r.after.fds);
    }
    const proc_figures_t end = read_proc(setup.pid());
    std::printf("service at start: %s; at the end: %s (resident memory %+.1f MiB)\n",
                figures_text(setup.at_start()).c_str(), figures_text(end).c_str(),
                end.rss_mib - setup.at_start().rss_mib);
    std::printf("load average at the end: %s\n", load_average().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // A write to a service that has closed the connection fails instead of ending the program.
    std::signal(SIGPIPE, SIG_IGN);
    if (!test_support::sandbox_environment_t::is_inside()) {
        skip_reason() = bench::run_self_in_sandbox(argc, argv, {KAVOR_TPX, KAVOR_ZFS_AGENT, KAVOR_NFS_AGENT});
        if (skip_reason().empty()) {
            return 0;
        }
    } else {
        // Room for the clients' and the idle connections' descriptors.
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        std::printf("load average at the start: %s\n", load_average().c_str());
    }
    if (!take_service_environment(argc, argv)) {
        return 1;
    }
    for (const auto& setting : service_environment()) {
        std::printf("service environment: %s=%s\n", setting.first.c_str(), setting.second.c_str());
    }
    if (service_nofile() != 0) {
        std::printf("service descriptor limit (soft): %llu\n",
                    static_cast<unsigned long long>(service_nofile()));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    print_table();
    print_attack_table();
    print_flood_log_table();
    print_calls_table();
    benchmark::Shutdown();
    if (service_setup_t::made() != nullptr) {
        service_setup_t::made()->stop();
    }
    // The pool and the agents go with the sandbox's end, with no teardown racing them here.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}
