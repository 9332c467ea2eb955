// What checking a client certificate against the store costs per handshake, and what a session
// costs with and without TLS session resumption, on the command server's own pieces: the
// certificate store over a folder of trusted client certificates, its fingerprint verifier and
// the TLS context of certificate sessions as the command server makes it
// (mtl::server::CMtlCertStorage::CreateSslContext), a client of the system's TLS context
// (certificates made at start, P-256 unless said, TLS 1.3) over loopback:
// - BM_Store_HasClientCertificate/files:N: one question to a store whose folder holds N
//   certificates and has not changed (a look at the folder, no file read);
// - BM_Store_HasClientCertificate_AfterChange/files:N: the same with a file's time moved before
//   each question, so that the folder is read again each time;
// - BM_CertificateSession_Handshake/kind:K/rsa:R: one new connection to the handshake's end and
//   one byte each way (a TLS 1.3 client gets its tickets with it): K = 0 a full handshake, the
//   server handing out its two tickets; K = 1 the client resuming the session it kept, which the
//   verifier checks again; K = 2 a full handshake from a context that issues no tickets and
//   keeps no session cache. With R = 1 the server's certificate has an RSA 2048 key, not P-256.
// Rates are per second of wall time, both ends in this process; server_cpu_us is the CPU time of
// the accepting thread per connection (the handshake, the check and the tickets). Nothing is
// asserted; read the numbers on an idle machine.
//
//   build/release/bench/kavor_bench_client_trust
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <openssl/ssl.h>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/cert_verifyer.h"
#include "CommonLib/crypto/openssl/ssl_context.h"
#include "CommonLib/crypto/openssl/ssl_io_dev.h"
#include "CommonLib/logging/log.h"
#include "CommonLib/logging/output_debug_string_log.h"
#include "service/certs/cert_storage.h"
#include "service/certs/mtl_cert_storage.h"
#include "service/certs/storage_fingerprint_verifier.h"
#include "service/certs/tests/cert_store_test_support.h"
#include "tests/support/loopback_pair.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tls_session_keeper.h"

namespace {

namespace ossl = crypto::openssl;
using test_support::TestIdentity;

// The calling thread's CPU time so far, in microseconds.
double thread_cpu_us() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

TestIdentity new_identity() {
    return TestIdentity::SelfSigned(test_support::CertSpec());
}

// A store with the server pair and `files` client certificates, the first one the client's,
// settled: its files are older than the margin within which the store reads a folder again.
struct store_t {
    explicit store_t(int files, bool rsa_server = false)
        : server(rsa_server ? TestIdentity::SelfSigned(test_support::CertSpec(), test_support::TestKey::Rsa())
                            : new_identity()) {
        test_support::write_pem_pair(server, folder.path());
        ::mkdir((folder.path() + "/client").c_str(), 0755);
        for (int i = 0; i < files; ++i) {
            (i == 0 ? client : new_identity())
                .cert.WritePem(folder.path() + "/client/cert_" + std::to_string(i) + ".pem");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        store = boost::make_shared<CCertStorage>(folder.path());
        fingerprint = test_support::sha1_fingerprint(client.cert);
    }

    test_support::temp_folder_t folder{"kavor trust bench"};
    TestIdentity server;
    TestIdentity client = new_identity();
    boost::shared_ptr<CCertStorage> store;
    std::string fingerprint;
};

void BM_Store_HasClientCertificate(benchmark::State& state) {
    store_t store(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.store->HasClientCertificate(store.fingerprint));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Store_HasClientCertificate)->ArgName("files")->Arg(1)->Arg(10)->UseRealTime();

void BM_Store_HasClientCertificate_AfterChange(benchmark::State& state) {
    store_t store(static_cast<int>(state.range(0)));
    const std::string touched = store.folder.path() + "/client/cert_0.pem";
    for (auto _ : state) {
        ::utimensat(AT_FDCWD, touched.c_str(), nullptr, 0);
        benchmark::DoNotOptimize(store.store->HasClientCertificate(store.fingerprint));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Store_HasClientCertificate_AfterChange)->ArgName("files")->Arg(1)->Arg(10)->UseRealTime();

void BM_CertificateSession_Handshake(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    store_t store(3, state.range(1) != 0);
    const boost::shared_ptr<ossl::CSslContext> server =
        mtl::server::CMtlCertStorage(store.store,
                                     boost::make_shared<CStorageFingerprintVerifier>(store.store))
            .CreateSslContext(true);
    if (kind == 2) {
        SSL_CTX_set_num_tickets(server->Get(), 0);
        SSL_CTX_set_session_cache_mode(server->Get(), SSL_SESS_CACHE_OFF);
        SSL_CTX_set_options(server->Get(), SSL_OP_NO_TICKET);
    }
    ossl::CSslContext client;
    client.UseCertificate(store.client.cert.Get());
    client.UsePrivateKey(store.client.key.Get());
    client.SetVerifier(boost::make_shared<ossl::CCertCrawler>());
    test_support::tls_session_keeper_t keeper;
    keeper.attach(client.Get());
    int64_t resumed = 0;
    double server_cpu_us = 0;
    for (auto _ : state) {
        if (kind != 1) {
            keeper.forget();
        }
        const auto pair = test_support::make_loopback_pair();
        const auto server_device = test_support::socket_device(pair.server);
        boost::shared_ptr<ossl::CSslIoDev> accepted;
        std::thread accepting([&] {
            const double start = thread_cpu_us();
            try {
                accepted = server->Accept(server_device, false, false);
                accepted->write("s", 1);
                char byte = 0;
                accepted->read(&byte, 1);
            } catch (const std::exception&) {
                server_device->close();
            }
            server_cpu_us += thread_cpu_us() - start;
        });
        try {
            const auto connected = client.Connect(test_support::socket_device(pair.client), false, false);
            char byte = 0;
            connected->read(&byte, 1);
            connected->write("c", 1);
            resumed += keeper.resumed() ? 1 : 0;
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
        }
        accepting.join();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["resumed"] = static_cast<double>(resumed) / static_cast<double>(state.iterations());
    state.counters["server_cpu_us"] = server_cpu_us / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CertificateSession_Handshake)
    ->ArgNames({"kind", "rsa"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // The store's log lines would otherwise be part of what is measured on the console.
    logging::log_t::instance()->set_receiver(boost::make_shared<logging::receiver::COutputDebugStringLog>());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
