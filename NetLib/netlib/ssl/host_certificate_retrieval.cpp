// CCertUtils's host-certificate retrieval and per-host revocation check (cert_utils.h).
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <exception>
#include <istream>
#include <memory>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/rfc2818_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "CommonLib/config/agent_options.h"
#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/text/base64.h"
#include "CommonLib/text/text_encoding.h"
#include "NetLib/netlib/ssl/cert_utils.h"
#include "NetLib/netlib/ssl/internal/revocation_checker.h"
#include "network/net_section.h"
#include "network/sock_addr.h"

namespace netlib {
namespace ssl {

namespace {

using tcp_t = boost::asio::ip::tcp;
using stream_t = boost::asio::ssl::stream<tcp_t::socket>;

// What the verification callback records during the handshake of one retrieval.
struct recorded_t {
    CX509CertBlob certificate;
    bool isVerified = false;
    bool isHostNameValid = false;
    bool isRevocationStatusKnown = true;
    bool isRevoked = false;
    // An exception of the callback, kept so that it never unwinds through OpenSSL; rethrown
    // after the run.
    std::exception_ptr failure;
};

bool VerifyHostCertificate(recorded_t& recorded, const std::string& host, bool preverified,
                           boost::asio::ssl::verify_context& ctx) {
    X509_STORE_CTX* store_ctx = ctx.native_handle();
    if (X509_STORE_CTX_get_error_depth(store_ctx) > 0) {
        return true;
    }
    X509* cert = X509_STORE_CTX_get_current_cert(store_ctx);
    if (cert == nullptr) {
        io::net::net_section().error("Internal error, certificate is null");
        return false;
    }
    const int length = i2d_X509(cert, nullptr);
    if (length > 0) {
        auto bytes = std::make_shared<std::vector<unsigned char>>(static_cast<size_t>(length));
        unsigned char* out = bytes->data();
        i2d_X509(cert, &out);
        recorded.certificate = CX509CertBlob(bytes);
    }
    recorded.isHostNameValid = boost::asio::ssl::rfc2818_verification(host)(true, ctx);
    const int error = X509_STORE_CTX_get_error(store_ctx);
    bool verified = preverified && recorded.isHostNameValid && error == X509_V_OK;
    std::string message = error == X509_V_OK ? std::string() : X509_verify_cert_error_string(error);

    CRevocationChecker checker(CCertUtils::CreateVerificationParams(host));
    const SCertificateStatus status = checker.Check(store_ctx);
    verified = verified && status.status == kRevokeStatusGood;
    if (status.status == kRevokeStatusUnknown) {
        message = status.reason.empty() ? "Failed to check certificate revocation"
                                        : status.reason + "; Failed to check certificate revocation";
        verified = false;
        recorded.isRevocationStatusKnown = false;
    } else if (status.status == kRevokeStatusRevoked) {
        message += message.empty() ? "Certificate is revoked" : "; Certificate is revoked";
        verified = false;
        recorded.isRevoked = true;
    }
    recorded.isVerified = verified;
    io::net::net_section().message("Result isVerified: %1, error: %2 %3", verified ? "1" : "0", error,
                                   message);
    return verified;
}

// The objects of one retrieval and its completion handlers; everything runs on the calling
// thread inside the run of `io`.
class host_retrieval_t {
public:
    host_retrieval_t(const io::net::CNetworkEndpoint& endpoint,
                     const std::vector<CX509CertBlob>& extraTrusted, const std::string& proxyEnvironmentFile)
        : endpoint_(endpoint),
          tls_(boost::asio::ssl::context::tls_client),
          proxyFile_(proxyEnvironmentFile),
          resolver_(io_),
          timer_(io_) {
        CCertUtils::LoadDefaultCaLocations(tls_);
        if (!extraTrusted.empty()) {
            CCertUtils::AddCertificateChain(tls_, extraTrusted);
        }
        stream_ = std::make_unique<stream_t>(io_, tls_);
    }

    SHostCertificateInfo run(std::chrono::steady_clock::duration timeout) {
        const std::string host = endpoint_.GetHost();
        if (SSL_set_tlsext_host_name(stream_->native_handle(), host.c_str()) != 1) {
            throw exc::runtime_exc_t("Failed to set SNI extension: [%1]",
                                     ERR_reason_error_string(ERR_get_error()));
        }
        timer_.expires_after(timeout);
        timer_.async_wait([this](const boost::system::error_code& error) { on_timer(error); });
        auto recorded = recorded_;
        stream_->set_verify_callback(
            [recorded, host](bool preverified, boost::asio::ssl::verify_context& ctx) {
                try {
                    return VerifyHostCertificate(*recorded, host, preverified, ctx);
                } catch (...) {
                    recorded->failure = std::current_exception();
                    return false;
                }
            });

        auto proxy = std::make_shared<cpprest::CLinuxHttpsDefaultProxy>(proxyFile_);
        if (proxy->HasCredentials()) {
            authorization_ =
                "Proxy-Authorization: Basic " +
                util::base64_encode(format_positional("%1:%2", proxy->GetUserName(), proxy->GetPassword())) +
                "\r\n";
        }
        std::string target_host = host;
        int target_port = endpoint_.GetPort();
        if (proxy->IsConfigured() && !proxy->IsBypassed(host)) {
            useProxy_ = true;
            const auto proxies = proxy->GetProxies();
            const util::SHostPort& first = proxies->at(0);
            target_host = util::wide_to_utf8(first.host);
            target_port = first.port;
        }
        resolver_.async_resolve(target_host, std::to_string(target_port),
                                [this, target_host](const boost::system::error_code& error,
                                                    const tcp_t::resolver::results_type& results) {
                                    on_resolved(target_host, error, results);
                                });
        io_.run();
        if (recorded_->failure) {
            std::rethrow_exception(recorded_->failure);
        }
        if (!recorded_->certificate.IsInitialized()) {
            throw exc::runtime_exc_t("Failed to retrieve SSL certificate. Underlying error: %1",
                                     handshakeError_.message());
        }
        SHostCertificateInfo info;
        info.certificate = recorded_->certificate;
        info.isHostNameValid = recorded_->isHostNameValid;
        info.isRevocationStatusKnown = recorded_->isRevocationStatusKnown;
        info.isRevoked = recorded_->isRevoked;
        info.isVerified = recorded_->isVerified;
        if (handshakeError_ && handshakeError_ != boost::asio::ssl::error::stream_truncated &&
            info.isVerified) {
            io::net::net_section().error("Marking certificate as not verified due to handshake error: '{}'",
                                         handshakeError_.message());
            info.isVerified = false;
        }
        return info;
    }

private:
    tcp_t::socket& socket() { return stream_->next_layer(); }

    void on_timer(const boost::system::error_code& error) {
        boost::system::error_code ignored;
        socket().close(ignored);
        if (error == boost::asio::error::operation_aborted) {
            return;
        }
        if (error) {
            throw exc::runtime_exc_t("Failed to retrieve SSL certificate: timeout (%1)", error.message());
        }
        throw exc::runtime_exc_t("Failed to retrieve SSL certificate: timeout");
    }

    void on_resolved(const std::string& target_host, const boost::system::error_code& error,
                     const tcp_t::resolver::results_type& results) {
        if (error) {
            throw exc::runtime_exc_t("Failed to resolve hostname [%1]: %2", target_host, error.message());
        }
        boost::asio::async_connect(socket(), results,
                                   [this](const boost::system::error_code& connect_error,
                                          const tcp_t::endpoint&) { on_connected(connect_error); });
    }

    void on_connected(const boost::system::error_code& error) {
        if (error) {
            throw exc::runtime_exc_t("Failed to connect to host: %1", error.message());
        }
        socket().set_option(tcp_t::no_delay(true));
        stream_->set_verify_mode(boost::asio::ssl::verify_peer);
        io::net::SetSocketKeepAlive(socket().native_handle(), 15000, 2000, 5);
        if (useProxy_) {
            open_tunnel();
        } else {
            handshake();
        }
    }

    void open_tunnel() {
        const std::string host = io::net::ToBracketedHost(endpoint_.GetHost());
        const std::string port = std::to_string(endpoint_.GetPort());
        auto request = std::make_shared<std::string>(
            format_positional("CONNECT %1:%2 HTTP/1.1\r\nHost: %1:%2\r\nConnection: Keep-Alive\r\n%3\r\n",
                              host, port, authorization_));
        boost::asio::async_write(socket(), boost::asio::buffer(*request),
                                 [this, request](const boost::system::error_code& error, size_t) {
                                     if (error) {
                                         throw exc::runtime_exc_t(
                                             "Failed to send connect request to proxy: %1", error.message());
                                     }
                                     read_tunnel_answer();
                                 });
    }

    void read_tunnel_answer() {
        auto answer = std::make_shared<boost::asio::streambuf>();
        boost::asio::async_read_until(
            socket(), *answer, "\r\n\r\n", [this, answer](const boost::system::error_code& error, size_t) {
                if (error) {
                    throw exc::runtime_exc_t("Failed to read connect response from proxy: %1",
                                             error.message());
                }
                std::istream text(answer.get());
                std::string version;
                std::string status;
                text >> version >> status;
                if (status != "200") {
                    const tcp_t::endpoint proxy = socket().remote_endpoint();
                    throw exc::runtime_exc_t("Failed to establish SSL tunnel to %1 through proxy [%2:%3].",
                                             endpoint_.ToString(), proxy.address().to_string(),
                                             std::to_string(proxy.port()));
                }
                handshake();
            });
    }

    void handshake() {
        stream_->async_handshake(boost::asio::ssl::stream_base::client,
                                 [this](const boost::system::error_code& error) { on_handshake(error); });
    }

    void on_handshake(const boost::system::error_code& error) {
        if (error) {
            handshakeError_ = error;
            io::net::net_section().warning("Handshake failed with '{}'", error.message());
        }
        boost::system::error_code ignored;
        socket().shutdown(tcp_t::socket::shutdown_both, ignored);
        socket().close(ignored);
        timer_.cancel();
    }

    const io::net::CNetworkEndpoint endpoint_;
    boost::asio::io_context io_;
    boost::asio::ssl::context tls_;
    const std::string proxyFile_;
    tcp_t::resolver resolver_;
    boost::asio::steady_timer timer_;
    std::unique_ptr<stream_t> stream_;
    std::shared_ptr<recorded_t> recorded_ = std::make_shared<recorded_t>();
    bool useProxy_ = false;
    std::string authorization_;
    boost::system::error_code handshakeError_;
};

}  // namespace

SHostCertificateInfo CCertUtils::RetrieveHostCertificate(const io::net::CNetworkEndpoint& endpoint,
                                                         const std::vector<CX509CertBlob>& extraTrusted,
                                                         std::chrono::steady_clock::duration timeout,
                                                         const std::string& proxyEnvironmentFile) {
    logging::trace_t trace(io::net::net_section(), "Retrieving certificate for " + endpoint.ToString());
    host_retrieval_t retrieval(endpoint, extraTrusted, proxyEnvironmentFile);
    SHostCertificateInfo info = retrieval.run(timeout);
    trace.ok();
    return info;
}

SCertVerificationParams CCertUtils::CreateVerificationParams(const std::string& hostName) {
    try {
        const CAgentOptions& options = CAgentOptions::Instance();
        SCertVerificationParams params;
        params.crl = true;
        params.fullChain = true;
        params.cacheLifetime = 86400;
        params.crlLiveTime = 168;
        params.hostName = hostName;
        if (!options.GetObjectStorageTlsRevocationCheckProxyEndpoint().empty()) {
            const auto& password = options.GetObjectStorageTlsRevocationCheckProxyPassword();
            params.proxy = plug_common::ProxyConfig{options.GetObjectStorageTlsRevocationCheckProxyEndpoint(),
                                                    options.GetObjectStorageTlsRevocationCheckProxyLogin(),
                                                    std::string(password.begin(), password.end())};
        }
        params.mode = options.GetObjectStorageTlsRevocationCheckMode();
        params.crlLiveTime = options.GetObjectStorageTlsRevocationCrlLiveHours();
        params.fullChain = options.GetObjectStorageTlsRevocationCheckFullChainEnabled();
        params.crl = options.GetObjectStorageTlsRevocationCheckCrlEnabled();
        params.ocspDirect = options.GetObjectStorageTlsRevocationCheckOcspDirectEnabled();
        params.ocspStapling = options.GetObjectStorageTlsRevocationCheckOcspStaplingEnabled();
        params.statusCache = GetCertificateStatusCache();
        return params;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to create certificate verification params.", e);
    }
}

bool CCertUtils::CheckHostRevocation(boost::asio::ssl::verify_context& ctx, const std::string& hostName) {
    try {
        if (!CAgentOptions::Instance().GetObjectStorageTLSRevocationCheck()) {
            return true;
        }
        CRevocationChecker checker(CreateVerificationParams(hostName));
        return checker.Check(ctx.native_handle()).status == kRevokeStatusGood;
    } catch (const std::exception& e) {
        io::net::net_section().error_with_exception("Certificate revocation check failed for hostname '%1'",
                                                    hostName, e);
        return false;
    }
}

}  // namespace ssl
}  // namespace netlib
