// The TLS traffic crypter and the socket's TLS switch on real loopback connections with PEM sets
// made at test time: handshakes between two crypters and against `openssl s_client`, the refusal
// of a foreign certificate, reads across records, records from Encrypt sent raw, the end of the
// connection, one reader beside one writer in both directions at once (also many megabytes each
// way over small socket buffers, against a second crypter and against the TLS byte device limited
// to TLS 1.2), and the switch's failure and its hand-on from a listening socket.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/ssl_context.h"
#include "CommonLib/crypto/openssl/ssl_io_dev.h"
#include "CommonLib/crypto/openssl/ssl_pem_set.h"
#include "CommonLib/errors/close_tcp_connection.h"
#include "CommonLib/errors/not_impl_exc.h"
#include "CommonLib/errors/socket_timeout_exc.h"
#include "network/socket_ip.h"
#include "network/tests/ip_socket_pair.h"
#include "network/tests/net_test_support.h"
#include "network/traffic_tls_crypter.h"
#include "tests/support/duplex_exchange.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_pair.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"
#include "tests/support/tls_event_watch.h"
#include "tests/support/what_of.h"

extern char** environ;

namespace {

using alglib::tls::CTrafficTlsCrypter;
using test_support::ip_socket_pair_t;
using test_support::make_ip_socket_pair;
using test_support::raw_socket_dev_t;
using test_support::what_of;

// One self-signed identity (its certificate is the connection's only trust anchor), made once:
// key generation is slow under the sanitizers.
struct tls_identity_t {
    test_support::TestIdentity identity;
    boost::shared_ptr<crypto::CSslPemSet> pem_set;

    explicit tls_identity_t(const std::string& name)
        : identity(test_support::TestIdentity::SelfSigned(spec_of(name))),
          pem_set(boost::make_shared<crypto::CSslPemSet>(identity.cert.Pem() + identity.key.PrivatePem())) {}

    static test_support::CertSpec spec_of(const std::string& name) {
        test_support::CertSpec spec;
        spec.common_name = name;
        return spec;
    }
};

const tls_identity_t& shared_identity() {
    static const tls_identity_t* identity = new tls_identity_t("kavor traffic");
    return *identity;
}

const tls_identity_t& foreign_identity() {
    static const tls_identity_t* identity = new tls_identity_t("kavor foreign");
    return *identity;
}

// Two crypters over the ends of a loopback pair, the server's handshake on a thread of its own.
struct tls_pair_t {
    ip_socket_pair_t sockets = make_ip_socket_pair();
    raw_socket_dev_t client_dev{*sockets.client};
    raw_socket_dev_t server_dev{*sockets.server};
    std::unique_ptr<CTrafficTlsCrypter> client;
    std::unique_ptr<CTrafficTlsCrypter> server;
    std::string client_error;
    std::string server_error;

    tls_pair_t(const tls_identity_t& client_identity, const tls_identity_t& server_identity)
        : client(std::make_unique<CTrafficTlsCrypter>(&client_dev, client_identity.pem_set)),
          server(std::make_unique<CTrafficTlsCrypter>(&server_dev, server_identity.pem_set)) {
        std::thread accepting([&] {
            server_error = what_of([&] { server->Handshake(false); });
            if (server_error != "<nothing thrown>") {
                sockets.server->Close();  // the client must not wait for a server that gave up
            }
        });
        client_error = what_of([&] { client->Handshake(true); });
        if (client_error != "<nothing thrown>") {
            sockets.client->Close();
        }
        accepting.join();
    }
};

std::string read_text(CTrafficTlsCrypter& crypter, size_t count) {
    std::string text(count, '\0');
    EXPECT_EQ(crypter.Read(reinterpret_cast<byte_t*>(&text[0]), count), static_cast<std::streamsize>(count));
    return text;
}

void write_text(CTrafficTlsCrypter& crypter, const std::string& text) {
    EXPECT_EQ(crypter.Write(reinterpret_cast<const byte_t*>(text.data()), text.size()),
              static_cast<std::streamsize>(text.size()));
}

// `openssl s_client` with its standard input on a pipe and its output in a file, ended when the
// object goes.
class s_client_t {
public:
    explicit s_client_t(const std::vector<std::string>& arguments) {
        int in[2];
        if (::pipe2(in, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, output_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<std::string> texts = {"openssl", "s_client"};
        texts.insert(texts.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& text : texts) {
            argv.push_back(&text[0]);
        }
        argv.push_back(nullptr);
        const int rc = ::posix_spawnp(&pid_, "openssl", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        stdin_ = in[1];
        if (rc != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start openssl s_client");
        }
    }
    ~s_client_t() {
        ::close(stdin_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    void write(const std::string& text) {
        if (::write(stdin_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            throw std::runtime_error("write to s_client failed");
        }
    }
    std::string output() const {
        std::ifstream in(output_path());
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string output_path() const { return folder_.path() + "/s_client.out"; }

private:
    test_support::temp_folder_t folder_{"kavor s_client"};
    pid_t pid_ = -1;
    int stdin_ = -1;
};

// ---- Handshakes --------------------------------------------------------------------------------

TEST(CTrafficTlsCrypter, TwoCryptersOfOnePemSetAgreeOnTls13) {
    test_support::log_capture_t capture;
    tls_pair_t pair(shared_identity(), shared_identity());
    ASSERT_EQ(pair.client_error, "<nothing thrown>");
    ASSERT_EQ(pair.server_error, "<nothing thrown>");
    EXPECT_EQ(pair.client->GetTlsVersion(), 2);
    EXPECT_EQ(pair.server->GetTlsVersion(), 2);
    const std::string bodies = capture.bodies();
    EXPECT_NE(bodies.find("cli      | Doing Client TLS handshake\n"), std::string::npos) << bodies;
    EXPECT_NE(bodies.find("cli      | Doing Server TLS handshake\n"), std::string::npos) << bodies;
    EXPECT_NE(bodies.find("cli      | TLS handshake is done, TLS version: TLSv1.3\n"), std::string::npos)
        << bodies;

    write_text(*pair.client, "to the server");
    EXPECT_EQ(read_text(*pair.server, 13), "to the server");
    write_text(*pair.server, "to the client");
    EXPECT_EQ(read_text(*pair.client, 13), "to the client");
}

TEST(CTrafficTlsCrypter, AForeignCertificateIsRefusedOnBothSides) {
    tls_pair_t pair(shared_identity(), foreign_identity());
    const std::string kPrefix = "Failed to do TLS handshake. Possible cause: ";
    EXPECT_EQ(pair.client_error.substr(0, kPrefix.size()), kPrefix) << pair.client_error;
    EXPECT_EQ(pair.server_error.substr(0, kPrefix.size()), kPrefix) << pair.server_error;
    EXPECT_EQ(pair.client->GetTlsVersion(), 0);
}

TEST(CTrafficTlsCrypter, APeerLimitedToTls12GivesVersion1) {
    test_support::temp_folder_t folder("kavor tls12");
    const std::string cert = folder.path() + "/cert.pem";
    const std::string key = folder.path() + "/key.pem";
    shared_identity().identity.cert.WritePem(cert);
    shared_identity().identity.key.WritePrivatePem(key);

    test_support::tcp_listener_t listener("127.0.0.1");
    s_client_t peer({"-connect", "127.0.0.1:" + std::to_string(listener.port()), "-tls1_2", "-cert", cert,
                     "-key", key, "-CAfile", cert, "-quiet"});
    api::CSocketIP server(listener.accept(), true, "s_client");
    raw_socket_dev_t dev(server);
    CTrafficTlsCrypter crypter(&dev, shared_identity().pem_set);
    ASSERT_EQ(what_of([&] { crypter.Handshake(false); }), "<nothing thrown>") << peer.output();
    EXPECT_EQ(crypter.GetTlsVersion(), 1);
    peer.write("hello\n");
    EXPECT_EQ(read_text(crypter, 6), "hello\n");
}

// ---- Transfers ---------------------------------------------------------------------------------

TEST(CTrafficTlsCrypter, ReadsAcrossRecordsAndTakesRecordsSentRaw) {
    tls_pair_t pair(shared_identity(), shared_identity());
    ASSERT_EQ(pair.client_error, "<nothing thrown>");
    EXPECT_EQ(pair.server->Read(nullptr, 0), 0);

    // 100 bytes in three records.
    const std::string text = std::string(30, 'a') + std::string(30, 'b') + std::string(40, 'c');
    write_text(*pair.client, text.substr(0, 30));
    write_text(*pair.client, text.substr(30, 30));
    write_text(*pair.client, text.substr(60));
    EXPECT_EQ(read_text(*pair.server, 100), text);

    // Records made by Encrypt, sent on the raw socket, decrypt at the peer; none for 0 bytes.
    EXPECT_TRUE(pair.client->Encrypt(reinterpret_cast<const byte_t*>(""), 0)->empty());
    const auto records = pair.client->Encrypt(reinterpret_cast<const byte_t*>("raw records"), 11);
    EXPECT_GT(records->size(), 11u);
    std::streamsize sent = 0;
    size_t done = 0;
    while (done < records->size()) {
        ASSERT_TRUE(pair.sockets.client->WriteRaw(reinterpret_cast<const byte_t*>(records->data()) + done,
                                                  records->size() - done, sent));
        done += static_cast<size_t>(sent);
    }
    EXPECT_EQ(read_text(*pair.server, 11), "raw records");

    // The non-blocking read takes what has come, across records too.
    write_text(*pair.client, "01234");
    write_text(*pair.client, "56789");
    byte_t buffer[10] = {};
    std::streamsize count = 0;
    EXPECT_TRUE(pair.server->NonBlockingRead(buffer, 10, count));
    EXPECT_EQ(count, 10);
    EXPECT_EQ(std::string(buffer, buffer + 10), "0123456789");

    EXPECT_EQ(what_of<exc::CNotImplExc>([&] { pair.client->NonBlockingWrite(buffer, 1, count); }),
              "Method virtual bool alglib::tls::CTrafficTlsCrypter::NonBlockingWrite(const byte_t*, size_t, "
              "std::streamsize&) is not implemented.");
}

TEST(CTrafficTlsCrypter, CountsBeyondIntAreRefusedBeforeOpenSsl) {
    tls_pair_t pair(shared_identity(), shared_identity());
    ASSERT_EQ(pair.client_error, "<nothing thrown>");
    byte_t byte = 0;
    const size_t too_many = size_t{1} << 31;
    const std::string kCast = "Unable to cast value from [m] to [i]. Value: [2147483648]";
    EXPECT_EQ(what_of([&] { pair.client->Read(&byte, too_many); }).substr(0, kCast.size()), kCast);
    EXPECT_EQ(what_of([&] { pair.client->Write(&byte, too_many); }).substr(0, kCast.size()), kCast);
    EXPECT_EQ(what_of([&] { pair.client->Encrypt(&byte, too_many); }).substr(0, kCast.size()), kCast);
    std::streamsize count = 0;
    EXPECT_EQ(what_of([&] { pair.client->NonBlockingRead(&byte, too_many, count); }).substr(0, kCast.size()),
              kCast);
    // The connection is untouched.
    write_text(*pair.client, "still fine");
    EXPECT_EQ(read_text(*pair.server, 10), "still fine");
}

TEST(CTrafficTlsCrypter, ASocketTimeOutKeepsItsClassThroughTheCrypter) {
    const ip_socket_pair_t pair = make_ip_socket_pair();
    auto server = std::async(std::launch::async, [&] {
        return what_of([&] { pair.server->EnableServerTls(shared_identity().pem_set); });
    });
    pair.client->EnableClientTls(shared_identity().pem_set);
    ASSERT_EQ(server.get(), "<nothing thrown>");
    char byte = 0;
    try {
        pair.server->Recv(&byte, 1, 1);
        ADD_FAILURE() << "no time-out";
    } catch (const exc::socket_timeout_exc_t& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Socket recv operation timed out (1 sec).\n--tr:Failed to decrypt TLS data");
    }
    pair.client->Send("y", 1, 5);
    pair.server->Recv(&byte, 1, 5);
    EXPECT_EQ(byte, 'y');
}

TEST(CTrafficTlsCrypter, APeerThatClosedEndsTheReadsAsTheEndOfTheStream) {
    const test_support::sigpipe_ignored_t sigpipe_ignored;
    tls_pair_t pair(shared_identity(), shared_identity());
    ASSERT_EQ(pair.client_error, "<nothing thrown>");
    pair.sockets.client->Close();
    byte_t buffer[4];
    std::streamsize count = 0;
    EXPECT_EQ(what_of<exc::CCloseTCPConnection>([&] { pair.server->NonBlockingRead(buffer, 4, count); }),
              "TCP stream was closed");
    EXPECT_EQ(what_of<exc::CCloseTCPConnection>([&] { pair.server->Read(buffer, 4); }),
              "TCP stream was closed");
}

// Many small records each way at once, one reader and one writer on each crypter: every byte must
// arrive, in order (and the sanitizers must see no race).
TEST(CTrafficTlsCrypter, OneReaderBesideOneWriterInBothDirections) {
    tls_pair_t pair(shared_identity(), shared_identity());
    ASSERT_EQ(pair.client_error, "<nothing thrown>");
    ASSERT_EQ(pair.server_error, "<nothing thrown>");
    constexpr size_t kTotal = 4 << 20;
    const auto writer = [](CTrafficTlsCrypter& crypter, unsigned seed) {
        std::vector<byte_t> chunk(1500);
        size_t sent = 0;
        unsigned state = seed;
        while (sent < kTotal) {
            state = state * 1103515245u + 12345u;
            const size_t size = std::min<size_t>(1 + (state >> 16) % chunk.size(), kTotal - sent);
            for (size_t i = 0; i < size; ++i) {
                chunk[i] = static_cast<byte_t>((sent + i) * seed >> 3);
            }
            crypter.Write(chunk.data(), size);
            sent += size;
        }
    };
    const auto reader = [](CTrafficTlsCrypter& crypter, unsigned seed) {
        std::vector<byte_t> chunk(4096);
        size_t received = 0;
        unsigned state = seed;
        while (received < kTotal) {
            state = state * 69069u + 1u;
            const size_t size = std::min<size_t>(1 + (state >> 16) % chunk.size(), kTotal - received);
            crypter.Read(chunk.data(), size);
            for (size_t i = 0; i < size; ++i) {
                if (chunk[i] != static_cast<byte_t>((received + i) * seed >> 3)) {
                    return "byte " + std::to_string(received + i) + " differs";
                }
            }
            received += size;
        }
        return std::string();
    };
    // A side that fails closes both sockets, so that no thread waits for it for ever.
    const auto guarded = [&](const std::function<std::string()>& body) {
        std::string failure;
        try {
            failure = body();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (!failure.empty()) {
            pair.sockets.client->Close();
            pair.sockets.server->Close();
        }
        return failure;
    };
    auto to_server = std::async(
        std::launch::async, [&] { return guarded([&] { return writer(*pair.client, 7), std::string(); }); });
    auto to_client = std::async(
        std::launch::async, [&] { return guarded([&] { return writer(*pair.server, 11), std::string(); }); });
    auto at_server =
        std::async(std::launch::async, [&] { return guarded([&] { return reader(*pair.server, 7); }); });
    auto at_client =
        std::async(std::launch::async, [&] { return guarded([&] { return reader(*pair.client, 11); }); });
    EXPECT_EQ(at_server.get(), "");
    EXPECT_EQ(at_client.get(), "");
    EXPECT_EQ(to_server.get(), "");
    EXPECT_EQ(to_client.get(), "");
}

// Both ends write 64 MiB at once while each reads the other's stream, over sockets whose buffers
// hold a few kilobytes: each writer soon waits for its peer to read, and that reader must never wait
// for anything its own blocked writer holds, or the two ends wait for each other for good. The TLS
// 1.2 peer is the TLS byte device, limited to TLS 1.2 (the crypter offers both versions).
TEST(CTrafficTlsCrypter, BothEndsWriteAndReadManyMegabytesAtOnceOverSmallSocketBuffers) {
    struct version_case_t {
        const char* name;
        int peer_max_version;  // 0: the peer is a second crypter
        int version;           // GetTlsVersion after the handshake
    };
    const version_case_t cases[] = {
        {"TLS 1.3 between two crypters", 0, 2},
        {"TLS 1.2 against the TLS byte device", TLS1_2_VERSION, 1},
    };
    for (const version_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::tcp_listener_t listener("127.0.0.1");
        const int client_fd = listener.connect();
        const int server_fd = listener.accept();
        test_support::make_socket_buffers_small(client_fd);
        test_support::make_socket_buffers_small(server_fd);
        api::CSocketIP server_socket(server_fd, true, "server");
        raw_socket_dev_t server_dev(server_socket);
        CTrafficTlsCrypter server(&server_dev, shared_identity().pem_set);

        // The client: a second crypter, or the TLS byte device over the other end.
        std::unique_ptr<api::CSocketIP> client_socket;
        std::unique_ptr<raw_socket_dev_t> client_dev;
        std::unique_ptr<CTrafficTlsCrypter> client_crypter;
        crypto::openssl::CSslContext client_context;
        boost::shared_ptr<crypto::openssl::CSslIoDev> client_device;
        std::string client_error;
        std::future<void> accepting = std::async(std::launch::async, [&] { server.Handshake(false); });
        if (c.peer_max_version == 0) {
            client_socket = std::make_unique<api::CSocketIP>(client_fd, true, "client");
            client_dev = std::make_unique<raw_socket_dev_t>(*client_socket);
            client_crypter =
                std::make_unique<CTrafficTlsCrypter>(client_dev.get(), shared_identity().pem_set);
            client_error = what_of([&] { client_crypter->Handshake(true); });
        } else {
            client_error = what_of([&] {
                client_context.UseCertificate(shared_identity().identity.cert.Get());
                client_context.UsePrivateKey(shared_identity().identity.key.Get());
                X509_STORE* store = X509_STORE_new();
                X509_STORE_add_cert(store, shared_identity().identity.cert.Get());
                client_context.SetCertStore(store);
                SSL_CTX_set_max_proto_version(client_context.Get(), c.peer_max_version);
                client_device = client_context.Connect(test_support::socket_device(client_fd), false, true);
            });
        }
        if (client_error != "<nothing thrown>") {
            server_socket.Close();
        }
        ASSERT_EQ(what_of([&] { accepting.get(); }), "<nothing thrown>");
        ASSERT_EQ(client_error, "<nothing thrown>");
        ASSERT_EQ(server.GetTlsVersion(), c.version);

        test_support::duplex_end_t at_server;
        at_server.write = [&](const uint8_t* data, size_t n) { server.Write(data, n); };
        at_server.read = [&](uint8_t* buffer, size_t n) {
            return static_cast<size_t>(server.Read(buffer, n));
        };
        test_support::duplex_end_t at_client;
        if (client_crypter) {
            at_client.write = [&](const uint8_t* data, size_t n) { client_crypter->Write(data, n); };
            at_client.read = [&](uint8_t* buffer, size_t n) {
                return static_cast<size_t>(client_crypter->Read(buffer, n));
            };
        } else {
            at_client.write = [&](const uint8_t* data, size_t n) {
                if (client_device->write(data, n) != n) {
                    throw std::runtime_error("short write");
                }
            };
            at_client.read = [&](uint8_t* buffer, size_t n) {
                return static_cast<size_t>(client_device->read(buffer, n));
            };
        }
        EXPECT_EQ(test_support::exchange_both_ways(at_server, at_client, 64 << 20,
                                                   [&] {
                                                       ::shutdown(client_fd, SHUT_RDWR);
                                                       server_socket.Close();
                                                   }),
                  "");
        if (client_device) {
            // The server's crypter sends no close notification: the end of the stream ends the wait
            // of the client's close for it.
            ::shutdown(client_fd, SHUT_RD);
        }
    }
}

// A record that SSL_read makes reaches the peer when no writer ever comes: the reader sends it
// itself. Here the refusal of a renegotiation that a TLS 1.2 peer asks for (a no_renegotiation
// alert), which the TLS byte device at the server receives while only it reads.
TEST(CTrafficTlsCrypter, TheRefusalOfARenegotiationGoesOutWithoutAWriter) {
    test_support::tcp_listener_t listener("127.0.0.1");
    const int client_fd = listener.connect();
    const int server_fd = listener.accept();
    crypto::openssl::CSslContext server_context;
    server_context.UseCertificate(shared_identity().identity.cert.Get());
    server_context.UsePrivateKey(shared_identity().identity.key.Get());
    ASSERT_EQ(SSL_CTX_set_max_proto_version(server_context.Get(), TLS1_2_VERSION), 1);
    test_support::tls_event_watch_t refusal(server_context.Get(), SSL_AD_NO_RENEGOTIATION);
    auto accepted = std::async(std::launch::async, [&] {
        return server_context.Accept(test_support::socket_device(server_fd), false, false);
    });
    api::CSocketIP client_socket(client_fd, true, "client");
    raw_socket_dev_t client_dev(client_socket);
    CTrafficTlsCrypter client(&client_dev, shared_identity().pem_set);
    ASSERT_EQ(what_of([&] { client.Handshake(true); }), "<nothing thrown>");
    const auto server = accepted.get();
    ASSERT_EQ(client.GetTlsVersion(), 1);
    ASSERT_NE(refusal.ssl(), nullptr);

    // No thread uses the server's connection now; its next write sends the request first.
    ASSERT_EQ(SSL_renegotiate(refusal.ssl()), 1);
    ASSERT_EQ(server->write("ping", 4), 4u);
    auto server_read = std::async(std::launch::async, [&] {
        char byte = 0;
        return what_of([&] { server->read(&byte, 1); });
    });
    EXPECT_EQ(read_text(client, 4), "ping");
    EXPECT_TRUE(refusal.wait_for(1)) << "the crypter's refusal did not arrive";

    // The end of the client's stream ends the server's read (if the refusal did not end it); the
    // client's socket still takes the server's close notification.
    test_support::log_capture_t log;
    ::shutdown(client_fd, SHUT_WR);
    EXPECT_NE(server_read.get(), "<nothing thrown>");
}

// ---- The switch --------------------------------------------------------------------------------

TEST(CSocketIPTlsSwitch, AFailedServerHandshakeKeepsTheSocketAsItWas) {
    const ip_socket_pair_t pair = make_ip_socket_pair();
    char byte = 0;
    // The time-out of 1 s is set here and must be back after the switch's handshake.
    pair.client->Send("x", 1, 1);
    pair.server->Recv(&byte, 1, 1);
    // No TLS record: five bytes, all of which the failed handshake takes.
    pair.client->Send("GET /", 5);
    const std::string what = what_of([&] { pair.server->EnableServerTls(shared_identity().pem_set); });
    EXPECT_EQ(what.substr(0, 44), "Failed to do TLS handshake. Possible cause: ") << what;
    EXPECT_NE(what.find("\nFailed to initiate Server TLS encryption"), std::string::npos) << what;
    EXPECT_FALSE(pair.server->IsEncrypted());
    try {
        pair.server->Recv(&byte, 1);
        ADD_FAILURE() << "no time-out";
    } catch (const exc::socket_timeout_exc_t& e) {
        EXPECT_STREQ(e.what(), "Socket recv operation timed out (1 sec).");
    }
}

TEST(CSocketIPTlsSwitch, AListeningSocketWithAPemSetHandsOutTlsSockets) {
    api::CSocketIP listener(true);
    const int port = test_support::listen_on_free_port(listener);
    listener.set_accepted_pem_set(shared_identity().pem_set);

    api::CSocketIP client(true);
    client.ConnectByIp(io::net::CNetworkEndpoint("127.0.0.1", port));
    auto client_switch = std::async(std::launch::async, [&] {
        return what_of([&] { client.EnableClientTls(shared_identity().pem_set); });
    });
    const boost::shared_ptr<api::CSocketIP> accepted = listener.Accept();
    ASSERT_EQ(client_switch.get(), "<nothing thrown>");
    EXPECT_TRUE(accepted->IsEncrypted());
    EXPECT_TRUE(client.IsEncrypted());

    client.Send("over tls", 8, 5);
    char buffer[8];
    accepted->Recv(buffer, 8, 5);
    EXPECT_EQ(std::string(buffer, 8), "over tls");
    accepted->Send("and back", 8, 5);
    client.Recv(buffer, 8, 5);
    EXPECT_EQ(std::string(buffer, 8), "and back");
    EXPECT_EQ(what_of([&] { client.EnableClientTls(shared_identity().pem_set); }),
              "Connection is already encrypted with TLS. Current connection id: '" +
                  shared_identity().pem_set->GetId() + "'.");
}

}  // namespace
