// TLS through the system's context and byte device beside bare OpenSSL on the same loopback
// connections, certificates (P-256, made at start) and TLS version (1.3):
// - BM_SslIoDev_Write / BM_BareSsl_Write: 16 KiB writes through CSslIoDev beside SSL_write on
//   an SSL object over the socket itself, a thread reading everything on the other end;
// - BM_SslContext_Handshake / BM_BareSsl_Handshake: Accept and Connect of two contexts beside
//   SSL_accept and SSL_connect with the same SSL_CTX handles, one new connection each.
// After the runs it prints one line per pair with both rates and their ratio (ours / bare).
// Nothing is asserted; read the numbers on an idle machine.
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <openssl/ssl.h>

#include <benchmark/benchmark.h>

#include "CommonLib/crypto/openssl/ssl_context.h"
#include "CommonLib/crypto/openssl/ssl_io_dev.h"
#include "bench/ratio_reporter.h"
#include "tests/support/loopback_pair.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"

namespace {

namespace ossl = crypto::openssl;

const size_t kChunk = 16 * 1024;

// A server and a client context over one test CA, both TLS 1.3 only.
struct contexts_t {
    test_support::TestCa ca{"Kavor Bench CA"};
    test_support::TestIdentity server_identity;
    test_support::temp_folder_t folder{"kavor tls bench"};
    ossl::CSslContext server;
    ossl::CSslContext client;

    contexts_t() : server_identity(ca.IssueIdentity(Spec())) {
        ca.Cert().WritePem(folder.path() + "/ca.pem");
        server.SetSessionIdContext();
        server.UseCertificate(server_identity.cert.Get());
        server.UsePrivateKey(server_identity.key.Get());
        client.LoadCertificatesFromFile(folder.path() + "/ca.pem");
        for (SSL_CTX* ctx : {server.Get(), client.Get()}) {
            SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
        }
    }
    static test_support::CertSpec Spec() {
        test_support::CertSpec spec;
        spec.common_name = "bench";
        spec.dns_names = {"localhost"};
        return spec;
    }
};

contexts_t& Contexts() {
    static contexts_t* contexts = new contexts_t();
    return *contexts;
}

// Bare OpenSSL over a socket descriptor.
SSL* BareSsl(SSL_CTX* ctx, int fd, bool client) {
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (client) {
        SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
    }
    return ssl;
}

// Reads and drops everything until the end of the connection.
template <typename Read>
std::thread Drain(Read read) {
    return std::thread([read] {
        std::vector<char> buffer(kChunk);
        while (read(buffer.data(), buffer.size())) {
        }
    });
}

void BM_SslIoDev_Write(benchmark::State& state) {
    auto& contexts = Contexts();
    const auto pair = test_support::make_loopback_pair();
    const auto server_device = test_support::socket_device(pair.server);
    boost::shared_ptr<ossl::CSslIoDev> server;
    std::thread accepting([&] { server = contexts.server.Accept(server_device, false, false); });
    const auto client = contexts.client.Connect(test_support::socket_device(pair.client), false, false);
    accepting.join();
    std::thread drain = Drain([server](char* buffer, size_t size) {
        try {
            return server->read(buffer, size) > 0;
        } catch (const std::exception&) {
            return false;
        }
    });
    const std::vector<char> data(kChunk, 'x');
    for (auto _ : state) {
        client->write(data.data(), data.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kChunk));
    client->close();
    drain.join();
}
BENCHMARK(BM_SslIoDev_Write)->UseRealTime();

void BM_BareSsl_Write(benchmark::State& state) {
    auto& contexts = Contexts();
    const auto pair = test_support::make_loopback_pair();
    SSL* server = BareSsl(contexts.server.Get(), pair.server, false);
    SSL* client = BareSsl(contexts.client.Get(), pair.client, true);
    std::thread accepting([&] { SSL_accept(server); });
    if (SSL_connect(client) != 1) {
        state.SkipWithError("SSL_connect failed");
    }
    accepting.join();
    std::thread drain = Drain(
        [server](char* buffer, size_t size) { return SSL_read(server, buffer, static_cast<int>(size)) > 0; });
    const std::vector<char> data(kChunk, 'x');
    for (auto _ : state) {
        SSL_write(client, data.data(), static_cast<int>(data.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kChunk));
    SSL_shutdown(client);
    ::shutdown(pair.client, SHUT_WR);
    drain.join();
    SSL_free(client);
    SSL_free(server);
    ::close(pair.client);
    ::close(pair.server);
}
BENCHMARK(BM_BareSsl_Write)->UseRealTime();

void BM_SslContext_Handshake(benchmark::State& state) {
    auto& contexts = Contexts();
    for (auto _ : state) {
        const auto pair = test_support::make_loopback_pair();
        const auto server_device = test_support::socket_device(pair.server);
        boost::shared_ptr<ossl::CSslIoDev> server;
        std::thread accepting([&] { server = contexts.server.Accept(server_device, false, false); });
        auto client = contexts.client.Connect(test_support::socket_device(pair.client), false, false);
        accepting.join();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SslContext_Handshake)->UseRealTime();

void BM_BareSsl_Handshake(benchmark::State& state) {
    auto& contexts = Contexts();
    for (auto _ : state) {
        const auto pair = test_support::make_loopback_pair();
        SSL* server = BareSsl(contexts.server.Get(), pair.server, false);
        SSL* client = BareSsl(contexts.client.Get(), pair.client, true);
        std::thread accepting([&] { SSL_accept(server); });
        if (SSL_connect(client) != 1) {
            state.SkipWithError("SSL_connect failed");
        }
        accepting.join();
        SSL_shutdown(client);
        SSL_shutdown(server);
        SSL_free(client);
        SSL_free(server);
        ::close(pair.client);
        ::close(pair.server);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_BareSsl_Handshake)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // As in the programs: a write after the peer went is an error, not the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
    return bench::run_with_ratios(argc, argv,
                                  {{"BM_SslIoDev_Write/real_time", "BM_BareSsl_Write/real_time"},
                                   {"BM_SslContext_Handshake/real_time", "BM_BareSsl_Handshake/real_time"}});
}
