// What the command server's tests share: a certificate store in a temporary folder with a server
// and a client identity made at test time, raw loopback clients that speak the kRPC set-up byte
// by byte, and an MTL client over real OpenSSL, also over a reconnectable channel of its own
// whose reads the test can hold.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/cert_verifyer.h"
#include "CommonLib/crypto/openssl/ssl_context.h"
#include "CommonLib/crypto/openssl/ssl_io_dev.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/binary_stream.h"
#include "CommonLib/streams/closeable_dev.h"
#include "CommonLib/streams/value_encodings.h"
#include "mtl/mtl_command.h"
#include "mtl/mtl_command_result.h"
#include "mtl/mtl_feature_set.h"
#include "mtl/utility/mtl_to_binary_adapter_stream.h"
#include "network/io_dev_reconnector.h"
#include "network/network_reconnect_ctx.h"
#include "network/network_reconnect_global_state.h"
#include "network/network_reconnect_options.h"
#include "network/reconnect/reconnectable_io_dev.h"
#include "rpc/session_types.h"
#include "rpc/tests/scripted_peer.h"
#include "service/certs/tests/cert_store_test_support.h"
#include "tests/support/connection_flood.h"
#include "tests/support/tcp_stream_dev.h"
#include "tests/support/test_certificates.h"

namespace test_support {

// A new connection to 127.0.0.1:`port`.
inline int connect_loopback(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw_errno("socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        throw_errno("connect to loopback");
    }
    return fd;
}

// try_connect_loopback_from, or the error.
inline int connect_loopback_from(const char* source, uint16_t port) {
    const int fd = try_connect_loopback_from(source, port);
    if (fd < 0) {
        throw_errno(std::string("connect to loopback from ") + source);
    }
    return fd;
}

// Whether `port` of 127.0.0.1 can be bound now (nobody holds it).
inline bool loopback_port_is_free(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw_errno("socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// The local port of a connected socket.
inline uint16_t local_port_of(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw_errno("getsockname");
    }
    return ntohs(address.sin_port);
}

// The "reco" frame with reconnects off (8 bytes) or on (24 bytes).
inline bytes_t reco_frame(bool enabled, uint64_t attempt_ms = 5000, uint64_t overall_ms = 60000) {
    bytes_t frame = concat({bytes_t{'r', 'e', 'c', 'o'}, u32_bytes(enabled ? 1 : 0)});
    if (enabled) {
        for (const uint64_t value : {attempt_ms, overall_ms}) {
            frame.insert(frame.end(), {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                       static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24),
                                       static_cast<uint8_t>(value >> 32), static_cast<uint8_t>(value >> 40),
                                       static_cast<uint8_t>(value >> 48), static_cast<uint8_t>(value >> 56)});
        }
    }
    return frame;
}

// The text of a negative acknowledge whose -2 has been read.
inline std::string read_refusal_text(peer_conn_t& peer) {
    const uint32_t length = peer.read_u32();
    const bytes_t text = peer.read(length);
    return std::string(text.begin(), text.end());
}

// An MTL client over TLS on a connection whose kRPC set-up is done and whose "CERT" tag was
// acknowledged: the fingerprint text, the handshake with the identity, then commands.
class mtl_client_t {
public:
    mtl_client_t(boost::shared_ptr<io::io_dev_t> connection, const TestIdentity* identity,
                 const std::string& fingerprint)
        : connection_(std::move(connection)) {
        if (!fingerprint.empty()) {
            io::binary_stream_tt raw(connection_);
            io::write_utf16_string(raw, fingerprint);
        }
        context_ = crypto::openssl::MakeSslContext();
        if (identity != nullptr) {
            context_->UseCertificate(identity->cert.Get());
            context_->UsePrivateKey(identity->key.Get());
        }
        context_->SetVerifier(boost::make_shared<crypto::openssl::CCertCrawler>());
        tls_ = context_->Connect(connection_, false, false);
        stream_ = boost::make_shared<mtl::utility::CMtlToBinaryAdapterStream>(tls_);
    }

    mtl::CMTLCommandResult::ptr_t call(const std::string& class_name, const std::string& method,
                                       const mtl::CMTLCommandArgs::ptr_t& args) {
        const auto features = mtl::CMtlFeatureSet::CreateDefault();
        mtl::CMTLCommand(class_name, method, args).Write(*features, *stream_);
        return mtl::CMTLCommandResult::Create(*features, *stream_);
    }
    // "DoRpc" of the "Transport" class; the rpcResult text, or the failure's text.
    std::string rpc(const std::string& rpc_method) {
        auto args = mtl::CMTLCommandArgs::Create();
        args->SetString("rpcMethod", rpc_method);
        args->SetWString("rpcArgs", L"<InputArguments />");
        const auto result = call("Transport", "DoRpc", args);
        return result->IsFailed() ? result->GetException() : result->GetArgs()->GetString("rpcResult");
    }
    void finish() { call("!", "FinishSession", mtl::CMTLCommandArgs::Create()); }
    // The next command result on the session, for a command whose frames were written raw.
    mtl::CMTLCommandResult::ptr_t read_result() {
        return mtl::CMTLCommandResult::Create(*mtl::CMtlFeatureSet::CreateDefault(), *stream_);
    }

    const boost::shared_ptr<io::io_dev_t>& tls() const { return tls_; }
    const boost::shared_ptr<io::io_dev_t>& connection() const { return connection_; }

private:
    boost::shared_ptr<io::io_dev_t> connection_;
    boost::shared_ptr<crypto::openssl::CSslContext> context_;
    boost::shared_ptr<io::io_dev_t> tls_;
    boost::shared_ptr<mtl::utility::CMtlToBinaryAdapterStream> stream_;
};

// A client device over a socket whose reads can be held: the bytes a read got are handed over
// only once the device is thawed (or closed), so a reconnectable channel above it stops taking
// what its peer sends while its TCP connection stays up.
class freezable_dev_t : public io::io_dev_t, public io::closeable_dev_t {
public:
    explicit freezable_dev_t(int fd) : socket_(boost::make_shared<tcp_stream_dev_t>(fd)) {}
    uint64_t read(void* buffer, uint64_t size) override {
        const uint64_t got = socket_->read(buffer, size);
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !frozen_ || closed_; });
        return got;
    }
    uint64_t write(const void* buffer, uint64_t size) override { return socket_->write(buffer, size); }
    void close() override {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
        socket_->close();
    }
    void freeze() {
        const std::lock_guard<std::mutex> lock(mutex_);
        frozen_ = true;
    }
    void thaw() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            frozen_ = false;
        }
        changed_.notify_all();
    }

private:
    const boost::shared_ptr<tcp_stream_dev_t> socket_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool frozen_ = false;  // guarded by mutex_
    bool closed_ = false;  // guarded by mutex_
};

// The client's channel never gets a new connection: a break ends it.
class no_reconnects_t : public io::io_dev_reconnector_t {
public:
    boost::shared_ptr<io::io_dev_t> Reconnect() override { throw exc::runtime_exc_t("No reconnects here."); }
    bool IsRecoverable(const std::exception&) override { return false; }
};

// An MTL client over a reconnectable channel of its own, as a client with reconnects on has it.
// The destructor thaws the device, so that the channel can end.
struct channel_client_t {
    ~channel_client_t() {
        if (device) {
            device->thaw();
        }
    }
    boost::shared_ptr<freezable_dev_t> device;
    boost::shared_ptr<alglib::reconnect::reconnectable_io_dev_t> channel;
    std::unique_ptr<mtl_client_t> mtl;  // goes first: its TLS close needs the channel
};

// A session over a reconnectable channel to the command server on 127.0.0.1:`port`: the kRPC
// set-up with reconnects on (5000 ms attempts, 60000 ms in all), the channel on the client's
// side, the "CERT" tag, the TLS handshake with `identity` and one "GetVersion" through it.
// std::runtime_error names the step that failed.
inline std::unique_ptr<channel_client_t> open_channel_session(uint16_t port, const TestIdentity& identity) {
    const bytes_t ack{0xFF, 0xFF, 0xFF, 0xFF};
    const bytes_t zero{0, 0, 0, 0};
    const bytes_t cert{0x43, 0x45, 0x52, 0x54};
    auto client = std::make_unique<channel_client_t>();
    const guid::guid_t id = guid::guid_t::Create();
    peer_conn_t peer(connect_loopback(port));
    peer.write(concat({guid_bytes(kavorrpc::MtlSessionType()), guid_bytes(id), u32_bytes(0), u32_bytes(0),
                       reco_frame(true, 5000, 60000)}));
    for (const bytes_t& expected : {ack, zero, ack, ack}) {
        if (peer.read(4) != expected) {
            throw std::runtime_error("the kRPC set-up with reconnects on was not acknowledged");
        }
    }
    auto options = boost::make_shared<io::CNetworkReconnectOptions>();
    options->Enable(5000, 60000);
    client->device = boost::make_shared<freezable_dev_t>(peer.release());
    client->channel = boost::make_shared<alglib::reconnect::reconnectable_io_dev_t>(
        client->device, boost::make_shared<no_reconnects_t>(),
        boost::make_shared<io::CNetworkReconnectCtx>(options,
                                                     boost::make_shared<io::CNetworkReconnectGlobalState>()),
        id.ToAString());
    client->channel->write(cert.data(), cert.size());
    bytes_t answer(4);
    if (client->channel->read(answer.data(), answer.size()) != answer.size() || answer != ack) {
        throw std::runtime_error("the \"CERT\" tag was not acknowledged");
    }
    client->mtl = std::make_unique<mtl_client_t>(client->channel, &identity, sha1_fingerprint(identity.cert));
    if (client->mtl->rpc("GetVersion").find("<OutputArguments><version value=") == std::string::npos) {
        throw std::runtime_error("the session's first call failed");
    }
    return client;
}

}  // namespace test_support
