// The command server's stop (the destruction of its kRPC server, as the service's stop does it)
// with sessions over reconnectable channels on loopback, each a client of the benchmark's own
// (test_support::open_channel_session: kRPC set-up with reconnects on, "CERT", TLS, one call):
// - BM_CommandServer_Stop/sessions:32/busy:1: every client calls "GetVersion" in a loop when the
//   stop comes;
// - BM_CommandServer_Stop/sessions:10/busy:0: every client has stopped reading (its channel takes
//   nothing more), so no channel's stop exchange is ever confirmed.
// The time is the stop's alone (manual time), from its start until every session's thread has
// ended; the set-up of the server and its sessions is not counted. Nothing is asserted; read the
// numbers on an idle machine.
//
//   build/release/bench/kavor_bench_command_server_stop [--benchmark_filter=busy:1]
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include <benchmark/benchmark.h>

#include "mtl/transport_command_set.h"
#include "network/tests/net_test_support.h"
#include "service/certs/cert_storage.h"
#include "service/certs/pairing_manager.h"
#include "service/certs/storage_fingerprint_verifier.h"
#include "service/certs/tests/cert_store_test_support.h"
#include "service/command_server/mtl_ssl_server.h"
#include "service/command_server/tests/command_server_support.h"
#include "service/invoke/service_mtl_invoke_dispatcher.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"

namespace {

using test_support::TestIdentity;

// The certificate store of the server with its pair and the client's certificate.
struct identities_t {
    TestIdentity server = TestIdentity::SelfSigned(test_support::CertSpec());
    TestIdentity client = TestIdentity::SelfSigned(test_support::CertSpec());
    test_support::temp_folder_t folder{"kavor command server stop bench"};
    boost::shared_ptr<CCertStorage> store;

    identities_t() {
        test_support::write_pem_pair(server, folder.path());
        test_support::make_directory(folder.path() + "/client");
        client.cert.WritePem(folder.path() + "/client/cert_client.pem");
        store = boost::make_shared<CCertStorage>(folder.path());
    }
};

identities_t& identities() {
    static identities_t made;
    return made;
}

void BM_CommandServer_Stop(benchmark::State& state) {
    const int sessions = static_cast<int>(state.range(0));
    const bool busy = state.range(1) != 0;
    identities_t& ids = identities();
    const mtl::command_sets_t sets = {
        boost::make_shared<mtl::CMtlCommandSet>(boost::make_shared<mtl::CServiceMtlInvokeDispatcher>())};
    for (auto _ : state) {
        const auto port = static_cast<uint16_t>(test_support::closed_port());
        mtl::krpc_server_pair_t server;
        mtl::CreateKRpcServer(
            server, sets, sets, ids.store, boost::make_shared<CStorageFingerprintVerifier>(ids.store), port,
            port, kavorrpc::server::listener::SListenerOptions{true, false, false, true}, nullptr,
            kavorrpc::server::CreateConnectionForwarderMap(), boost::make_shared<CDummyPairingManager>());
        std::vector<std::unique_ptr<test_support::channel_client_t>> clients;
        for (int i = 0; i < sessions; ++i) {
            clients.push_back(test_support::open_channel_session(port, ids.client));
        }
        std::atomic<int> calls{0};
        std::vector<std::thread> callers;
        if (busy) {
            for (const auto& client : clients) {
                callers.emplace_back([&calls, &client] {
                    try {
                        for (;;) {
                            client->mtl->rpc("GetVersion");
                            ++calls;
                        }
                    } catch (const std::exception&) {
                        // The stop ended the session.
                    }
                });
            }
            while (calls.load() < 10 * sessions) {
                std::this_thread::yield();
            }
        } else {
            for (const auto& client : clients) {
                client->device->freeze();
            }
        }
        const auto start = std::chrono::steady_clock::now();
        server.second.reset();
        const auto stopped = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stopped - start).count());
        for (std::thread& caller : callers) {
            caller.join();
        }
        clients.clear();
        server.first.reset();
    }
    state.counters["sessions"] = sessions;
}
BENCHMARK(BM_CommandServer_Stop)
    ->ArgNames({"sessions", "busy"})
    ->Args({32, 1})
    ->Args({10, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
