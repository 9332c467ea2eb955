// Service benchmark: the central backup server's calls over one TLS session to the service's
// command server, beside a bare TLS echo of the same bytes as the floor:
//   BM_Tpx_GetShareInfo / BM_BareTls_Echo_GetShareInfo   "GetShareInfo" of one share;
//   BM_Tpx_CreateBackup / BM_BareTls_Echo_CreateBackup   "CreateBackup" of that share, a new
//       snapshot each call.
//   BM_Tpx_Guards/method:M   the calls of M (0 GetShareInfo, 1 CreateBackup) with the share's
//       serialisation and the operation records switched off and on, one call of each in turn
//       (the order alternating) so that both meet the same pool: "without/s" and "with/s" are
//       their calls per second, "with/without" their ratio.
// The service side is the service's own command server started in this process (StartMtlServer
// with the service's invoke dispatcher over a certificate store in a temporary folder), with the
// real kavorzfsagent and kavornfsagent at their fixed paths, a zfs-fuse pool, a state database
// and the sandbox's exportfs; the client is test_support::tpx_client_t (kRPC, "CERT", pinned
// TLS, "DoRpc" frames). The program runs itself again inside a sandbox for that (holding the
// machine-wide ZFS test turn outside) and prints what the run inside printed. The echo writes a
// request of the call's argument text and reads an answer of its result text, both as UTF-16 as
// the frames carry them, with SSL_write/SSL_read on a loopback connection with the same
// certificates and TLS version (1.3), a thread answering on the other end. Without ZFS or a
// sandbox every run is skipped with the reason. No result is asserted.
//
//   build/release/bench/kavor_bench_tpx_service [--benchmark_filter=GetShareInfo]
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include "bench/ratio_reporter.h"
#include "bench/sandbox_rerun.h"
#include "network/tests/net_test_support.h"
#include "service/certs/cert_storage.h"
#include "service/certs/tests/cert_store_test_support.h"
#include "service/command_server/start_mtl_server.h"
#include "service/config/service_config.h"
#include "service/database/database.h"
#include "service/storage/share_lock.h"
#include "tests/support/loopback_pair.h"
#include "tests/support/sandbox.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"
#include "tests/support/tpx_client.h"
#include "tests/support/zfs_test_environment.h"
#include "tests/support/zfs_test_pool.h"

namespace {

using test_support::TestIdentity;

// Why the runs are skipped; empty when they can run.
std::string& skip_reason() {
    static std::string reason;
    return reason;
}

// Inside the sandbox: the pool, the share, the running command server and the client's session,
// made on first use and kept for all runs.
class service_setup_t {
public:
    static service_setup_t& get() {
        static service_setup_t* setup = new service_setup_t();
        return *setup;
    }

    const std::string& failure() const { return failure_; }
    const std::string& share() const { return share_; }
    const TestIdentity& server_identity() const { return *server_; }
    const TestIdentity& client_identity() const { return *client_; }

    // One call; false (with the reason in failure()) when it failed.
    bool call(const std::string& method, const std::vector<std::string>& items,
              std::string* result = nullptr) {
        const test_support::tpx_answer_t answer =
            session_->do_rpc(method, test_support::make_rpc_args(items));
        if (answer.failed || test_support::rpc_result_reports_failure(answer.rpc_result)) {
            failure_ = method + ": " + (answer.failed ? answer.exception : answer.rpc_result);
            return false;
        }
        if (result != nullptr) {
            *result = answer.rpc_result;
        }
        return true;
    }

private:
    service_setup_t() {
        try {
            ::setenv("PATH", test_support::zfs_test_environment_t::path_with_front_command().c_str(), 1);
            ::setenv("LD_LIBRARY_PATH",
                     test_support::zfs_test_environment_t::stand_in_library_folder().c_str(), 1);
            folder_ = std::make_unique<test_support::temp_folder_t>("kavor agents");
            pool_ = std::make_unique<test_support::zfs_test_pool_t>(
                folder_->path(), test_support::zfs_test_pool_t::options_t());
            const std::string config = folder_->path() + "/KavorTpxConfig";
            std::ofstream(config) << "FipsMode = no\nBaseLogPath = " << folder_->path()
                                  << "\nDatabasePath = " << folder_->path() << "/tpx.db\n";
            CServiceConfig::Instance().Load(config);
            database::Initialize(folder_->path() + "/tpx.db");

            server_ = std::make_unique<TestIdentity>(TestIdentity::SelfSigned(test_support::CertSpec()));
            client_ = std::make_unique<TestIdentity>(TestIdentity::SelfSigned(test_support::CertSpec()));
            test_support::write_pem_pair(*server_, folder_->path());
            test_support::make_directory(folder_->path() + "/client");
            client_->cert.WritePem(folder_->path() + "/client/trusted.pem");
            client_->cert.WritePem(folder_->path() + "/client.pem");
            client_->key.WritePrivatePem(folder_->path() + "/client.key");
            const auto port = static_cast<uint16_t>(test_support::closed_port());
            server_running_ = StartMtlServer(port, boost::make_shared<CCertStorage>(folder_->path()),
                                             boost::make_shared<mtl::CServiceMtlInvokeDispatcher>());

            test_support::tpx_client_options_t options;
            options.port = port;
            options.certificate_path = folder_->path() + "/client.pem";
            options.key_path = folder_->path() + "/client.key";
            options.server_fingerprint = test_support::sha1_fingerprint(server_->cert);
            session_ = std::make_unique<test_support::tpx_client_t>(options);
            share_ = pool_->name() + "/share";
            call("CreateShare", {"dataset=" + share_, "clientHosts=[host1,host2]",
                                 "mountPoint=" + folder_->path() + "/share"});
        } catch (const std::exception& e) {
            failure_ = e.what();
        }
    }

    std::string failure_;
    std::string share_;
    std::unique_ptr<test_support::temp_folder_t> folder_;
    std::unique_ptr<test_support::zfs_test_pool_t> pool_;
    std::unique_ptr<TestIdentity> server_;
    std::unique_ptr<TestIdentity> client_;
    boost::shared_ptr<mtl::CMtlSslServer> server_running_;
    std::unique_ptr<test_support::tpx_client_t> session_;
};

// The bytes of one call as the frames carry them: the argument text as UTF-16 out, the
// result text as UTF-16 back.
struct exchange_t {
    size_t request = 0;
    size_t answer = 0;
};

exchange_t exchange_of(const std::vector<std::string>& items, const std::string& result) {
    return {test_support::make_rpc_args(items).size() * 2, result.size() * 2};
}

// A snapshot name not used before in this run: the library calls a benchmark more than once.
std::string next_snapshot() {
    static int snapshot = 0;
    return "b" + std::to_string(++snapshot);
}

void BM_Tpx_GetShareInfo(benchmark::State& state) {
    if (!skip_reason().empty()) {
        state.SkipWithError(skip_reason().c_str());
        return;
    }
    auto& setup = service_setup_t::get();
    const std::vector<std::string> items{"dataset=" + setup.share()};
    for (auto _ : state) {
        if (!setup.failure().empty() || !setup.call("GetShareInfo", items)) {
            state.SkipWithError(setup.failure().c_str());
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Tpx_GetShareInfo)->UseRealTime();

void BM_Tpx_CreateBackup(benchmark::State& state) {
    if (!skip_reason().empty()) {
        state.SkipWithError(skip_reason().c_str());
        return;
    }
    auto& setup = service_setup_t::get();
    for (auto _ : state) {
        if (!setup.failure().empty() ||
            !setup.call("CreateBackup", {"dataset=" + setup.share(), "snapshot=" + next_snapshot()})) {
            state.SkipWithError(setup.failure().c_str());
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Tpx_CreateBackup)->UseRealTime()->Unit(benchmark::kMillisecond);

// The cost of the serialisation and the records: one call without them, one with them, in turn.
void BM_Tpx_Guards(benchmark::State& state) {
    if (!skip_reason().empty()) {
        state.SkipWithError(skip_reason().c_str());
        return;
    }
    auto& setup = service_setup_t::get();
    const bool backup = state.range(0) == 1;
    const char* method = backup ? "CreateBackup" : "GetShareInfo";
    double seconds[2] = {0, 0};
    int64_t calls[2] = {0, 0};
    int64_t round = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const int with = (turn + round) % 2;
            storage::detail::set_share_guards_enabled(with == 1);
            std::vector<std::string> items{"dataset=" + setup.share()};
            if (backup) {
                items.push_back("snapshot=" + next_snapshot());
            }
            const auto start = std::chrono::steady_clock::now();
            const bool called = setup.failure().empty() && setup.call(method, items);
            seconds[with] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ++calls[with];
            if (!called) {
                state.SkipWithError(setup.failure().c_str());
                break;
            }
        }
        ++round;
    }
    storage::detail::set_share_guards_enabled(true);
    const double without = seconds[0] > 0 ? static_cast<double>(calls[0]) / seconds[0] : 0;
    const double with = seconds[1] > 0 ? static_cast<double>(calls[1]) / seconds[1] : 0;
    state.counters["without/s"] = without;
    state.counters["with/s"] = with;
    state.counters["with/without"] = without > 0 ? with / without : 0;
    state.SetLabel(method);
}
// Enough calls of each kind that the scatter of one call (CreateBackup: 40 to 250 ms) averages out.
BENCHMARK(BM_Tpx_Guards)
    ->ArgName("method")
    ->Arg(0)
    ->Iterations(1000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tpx_Guards)
    ->ArgName("method")
    ->Arg(1)
    ->Iterations(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The floor: `exchange` bytes out and back per item with bare OpenSSL over loopback, the
// service's certificate and key on the answering end, the client's on the calling end, TLS 1.3.
void bare_echo(benchmark::State& state, const exchange_t& exchange) {
    auto& setup = service_setup_t::get();
    SSL_CTX* server_ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX* client_ctx = SSL_CTX_new(TLS_client_method());
    for (SSL_CTX* ctx : {server_ctx, client_ctx}) {
        SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
    }
    SSL_CTX_use_certificate(server_ctx, setup.server_identity().cert.Get());
    SSL_CTX_use_PrivateKey(server_ctx, setup.server_identity().key.Get());
    SSL_CTX_use_certificate(client_ctx, setup.client_identity().cert.Get());
    SSL_CTX_use_PrivateKey(client_ctx, setup.client_identity().key.Get());
    // Both ends send their certificates as in the service's sessions; self-signed, so accepted.
    SSL_CTX_set_verify(server_ctx, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
    SSL_CTX_set_verify(client_ctx, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
    const auto pair = test_support::make_loopback_pair();
    SSL* server = SSL_new(server_ctx);
    SSL* client = SSL_new(client_ctx);
    SSL_set_fd(server, pair.server);
    SSL_set_fd(client, pair.client);
    std::thread answering([&] {
        if (SSL_accept(server) != 1) {
            return;
        }
        std::vector<char> request(exchange.request);
        const std::vector<char> answer(exchange.answer, 'a');
        for (;;) {
            size_t got = 0;
            while (got < request.size()) {
                const int n = SSL_read(server, request.data() + got, static_cast<int>(request.size() - got));
                if (n <= 0) {
                    return;
                }
                got += static_cast<size_t>(n);
            }
            if (SSL_write(server, answer.data(), static_cast<int>(answer.size())) <= 0) {
                return;
            }
        }
    });
    if (SSL_connect(client) != 1) {
        state.SkipWithError("SSL_connect failed");
    } else {
        const std::vector<char> request(exchange.request, 'r');
        std::vector<char> answer(exchange.answer);
        for (auto _ : state) {
            SSL_write(client, request.data(), static_cast<int>(request.size()));
            size_t got = 0;
            while (got < answer.size()) {
                const int n = SSL_read(client, answer.data() + got, static_cast<int>(answer.size() - got));
                if (n <= 0) {
                    state.SkipWithError("the echo ended");
                    break;
                }
                got += static_cast<size_t>(n);
            }
        }
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
        state.SetLabel(std::to_string(exchange.request) + " bytes out, " + std::to_string(exchange.answer) +
                       " back");
    }
    ::shutdown(pair.client, SHUT_RDWR);
    answering.join();
    SSL_free(client);
    SSL_free(server);
    SSL_CTX_free(client_ctx);
    SSL_CTX_free(server_ctx);
    ::close(pair.client);
    ::close(pair.server);
}

void BM_BareTls_Echo_GetShareInfo(benchmark::State& state) {
    if (!skip_reason().empty()) {
        state.SkipWithError(skip_reason().c_str());
        return;
    }
    auto& setup = service_setup_t::get();
    const std::vector<std::string> items{"dataset=" + setup.share()};
    std::string result;
    if (!setup.failure().empty() || !setup.call("GetShareInfo", items, &result)) {
        state.SkipWithError(setup.failure().c_str());
        return;
    }
    bare_echo(state, exchange_of(items, result));
}
BENCHMARK(BM_BareTls_Echo_GetShareInfo)->UseRealTime();

void BM_BareTls_Echo_CreateBackup(benchmark::State& state) {
    if (!skip_reason().empty()) {
        state.SkipWithError(skip_reason().c_str());
        return;
    }
    auto& setup = service_setup_t::get();
    const std::vector<std::string> items{"dataset=" + setup.share(), "snapshot=" + next_snapshot()};
    std::string result;
    if (!setup.failure().empty() || !setup.call("CreateBackup", items, &result)) {
        state.SkipWithError(setup.failure().c_str());
        return;
    }
    bare_echo(state, exchange_of(items, result));
}
BENCHMARK(BM_BareTls_Echo_CreateBackup)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // As in the service process: a write to a peer that has gone fails instead of ending it.
    std::signal(SIGPIPE, SIG_IGN);
    if (!test_support::sandbox_environment_t::is_inside()) {
        skip_reason() = bench::run_self_in_sandbox(argc, argv, {KAVOR_ZFS_AGENT, KAVOR_NFS_AGENT});
        if (skip_reason().empty()) {
            return 0;
        }
    }
    const int code =
        bench::run_with_ratios(argc, argv,
                               {{"BM_Tpx_GetShareInfo/real_time", "BM_BareTls_Echo_GetShareInfo/real_time"},
                                {"BM_Tpx_CreateBackup/real_time", "BM_BareTls_Echo_CreateBackup/real_time"}},
                               bench::ratio_options_t{"per second", 1});
    // The command server's threads and the agents run on; the sandbox's end takes them and the
    // pool, with no teardown racing them here.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}
