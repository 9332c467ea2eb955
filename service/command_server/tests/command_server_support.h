// What the command server's tests share: a certificate store in a temporary folder with a server
// and a client identity made at test time, raw loopback clients that speak the kRPC set-up byte
// by byte, and an MTL client over real OpenSSL.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/cert_verifyer.h"
#include "CommonLib/crypto/openssl/ssl_context.h"
#include "CommonLib/crypto/openssl/ssl_io_dev.h"
#include "CommonLib/streams/binary_stream.h"
#include "CommonLib/streams/value_encodings.h"
#include "mtl/mtl_command.h"
#include "mtl/mtl_command_result.h"
#include "mtl/mtl_feature_set.h"
#include "mtl/utility/mtl_to_binary_adapter_stream.h"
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

}  // namespace test_support
