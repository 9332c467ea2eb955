#include "NetLib/netlib/boost_beast_http_client.h"

#include <algorithm>
#include <utility>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/connect.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/system/system_error.hpp>

#include <cpprest/base_uri.h>

#include "CommonLib/crypto/openssl/openssl_module.h"
#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/kavor_internal_error.h"
#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_exception.h"
#include "CommonLib/text/base64.h"
#include "CommonLib/text/string_ops.h"
#include "CommonLib/text/string_split.h"
#include "NetLib/netlib/http_downloader.h"
#include "NetLib/netlib/identity_sections.h"
#include "NetLib/netlib/ssl/cert_utils.h"
#include "network/net_section.h"
#include "network/sock_addr.h"

namespace netlib {

namespace http = boost::beast::http;

namespace {

const int kDefaultHttpsPort = 443;
const char kFormContentType[] = "application/x-www-form-urlencoded";

// TLS 1.2 as both the lowest and the highest version, without compression.
boost::asio::ssl::context MakeTlsContext() {
    const auto module = crypto::openssl::COpenSslModule::Instance();
    boost::asio::ssl::context ctx(boost::asio::ssl::context::tls_client);
    ctx.set_options(boost::asio::ssl::context::no_compression);
    if (SSL_CTX_set_min_proto_version(ctx.native_handle(), TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(ctx.native_handle(), TLS1_2_VERSION) != 1) {
        throw boost::system::system_error(boost::system::error_code(static_cast<int>(::ERR_get_error()),
                                                                    boost::asio::error::get_ssl_category()),
                                          "SSL_CTX_set_proto_version");
    }
    return ctx;
}

// cpprestsdk keeps the brackets of an IPv6 literal in the host; the endpoint takes the address.
std::string UriHostText(const web::uri& uri) {
    std::string host = uri.host();
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    return host;
}

bool IsIpAddress(const std::string& host) {
    return io::net::IsIPv4Address(host) || io::net::IsIPv6Address(host);
}

}  // namespace

std::shared_ptr<CBoostBeastHttpClient> CBoostBeastHttpClient::Create(
    const std::vector<std::string>& urls, const boost::shared_ptr<crypto::openssl::CX509>& cert) {
    try {
        if (urls.empty()) {
            throw exc::runtime_exc_t("No urls provided.");
        }
        return std::make_shared<CBoostBeastHttpClient>(urls, cert, std::chrono::seconds(360));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to Create http client for urls: %1.", util::str_join(urls, ";"), e);
    }
}

CBoostBeastHttpClient::CBoostBeastHttpClient(const std::vector<std::string>& urls,
                                             const boost::shared_ptr<crypto::openssl::CX509>& cert,
                                             const std::chrono::seconds& timeout)
    : timeout_(timeout),
      resolver_(ioc_),
      ctx_(MakeTlsContext()),
      stream_(std::make_unique<stream_t>(ioc_, ctx_)) {
    try {
        if (urls.empty()) {
            throw exc::runtime_exc_t("No URLs are provided");
        }
        for (const std::string& url : urls) {
            const web::uri uri(url);
            const std::string host = UriHostText(uri);
            const int port = uri.port() > 0 ? uri.port() : kDefaultHttpsPort;
            if (!IsIpAddress(host)) {
                host_ = host;
            }
            endpoints_.emplace_back(host, port);
        }
        std::stable_partition(
            endpoints_.begin(), endpoints_.end(),
            [](const io::net::CNetworkEndpoint& endpoint) { return IsIpAddress(endpoint.GetHost()); });
        current_ = 0;
        ssl::CCertUtils::LoadDefaultCaLocations(ctx_);
        if (cert) {
            ssl::CCertUtils::AddCertificateAuthority(ctx_, cert->ToPem());
        }
        ctx_.set_verify_mode(boost::asio::ssl::verify_peer);
        // The stream took the context's mode when it was made, before the line above.
        stream_->set_verify_mode(boost::asio::ssl::verify_peer);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to create boost beast http client", e);
    }
}

CBoostBeastHttpClient::~CBoostBeastHttpClient() {
    if (!ioc_.stopped()) {
        ioc_.stop();
    }
    try {
        CloseSocket();
    } catch (const std::exception& e) {
        logging::log_exception("At ~CBoostBeastHttpClient", e);
    }
}

void CBoostBeastHttpClient::SetDeadline() {
    const auto now = std::chrono::steady_clock::now();
    const auto latest = std::chrono::steady_clock::time_point::max();
    auto& tcp = boost::beast::get_lowest_layer(*stream_);
    if (timeout_ >= std::chrono::duration_cast<std::chrono::seconds>(latest - now)) {
        tcp.expires_at(latest);
    } else {
        tcp.expires_at(now + timeout_);
    }
}

void CBoostBeastHttpClient::RunContext() {
    ioc_.restart();
    ioc_.run();
}

void CBoostBeastHttpClient::RunConnect() {
    StartConnect();
    RunContext();
}

void CBoostBeastHttpClient::StartConnect() {
    SetDeadline();
    const io::net::CNetworkEndpoint& endpoint = endpoints_[current_];
    io::net::net_section().message("Trying to connect to {}", endpoint.ToString());
    resolver_.async_resolve(
        endpoint.GetHost(), format_message("%1", endpoint.GetPort()), boost::asio::ip::resolver_base::flags(),
        [this](const boost::system::error_code& error,
               const boost::asio::ip::tcp::resolver::results_type& results) { OnResolve(error, results); });
}

void CBoostBeastHttpClient::OnResolve(const boost::system::error_code& error,
                                      const boost::asio::ip::tcp::resolver::results_type& results) {
    if (error) {
        OnConnectStepFailed(error, "Resolve");
        return;
    }
    boost::beast::get_lowest_layer(*stream_).async_connect(
        results,
        [this](const boost::system::error_code& connect_error,
               const boost::asio::ip::tcp::endpoint& endpoint) { OnConnect(connect_error, endpoint); });
}

void CBoostBeastHttpClient::OnConnect(const boost::system::error_code& error,
                                      const boost::asio::ip::tcp::endpoint& endpoint) {
    if (error) {
        OnConnectStepFailed(error, "Connect");
        return;
    }
    // asio writes an IPv6 scope as the interface name when it is known, else as its number.
    connectedEndpoint_ = endpoint.address().to_string();
    if (host_.empty()) {
        host_ = endpoints_[current_].GetHost();
    }
    io::net::SetSocketKeepAlive(boost::beast::get_lowest_layer(*stream_).socket().native_handle(), 15000,
                                2000, 5);

    // The certificate must name the host, by the TLS rules for a DNS name or an IP address.
    X509_VERIFY_PARAM* param = SSL_get0_param(stream_->native_handle());
    const int named = IsIpAddress(host_) ? X509_VERIFY_PARAM_set1_ip_asc(param, host_.c_str())
                                         : X509_VERIFY_PARAM_set1_host(param, host_.c_str(), host_.size());
    if (named != 1) {
        crypto::openssl::COpenSslModule::Instance()->ThrowOpenSslError("Failed to set the host to verify");
    }
    stream_->async_handshake(
        boost::asio::ssl::stream_base::client,
        [this](const boost::system::error_code& handshake_error) { OnHandshake(handshake_error); });
}

void CBoostBeastHttpClient::OnHandshake(const boost::system::error_code& error) {
    if (error) {
        OnConnectStepFailed(error, "Handshake");
        return;
    }
    connected_ = true;
}

void CBoostBeastHttpClient::OnConnectStepFailed(const boost::system::error_code& error,
                                                const std::string& step) {
    if (current_ + 1 >= endpoints_.size()) {
        ThrowFailure(error, step);
    }
    const io::net::CNetworkEndpoint& endpoint = endpoints_[current_];
    io::net::net_section().message("Failed to '{}' [{}:{}]: '{}', going to the next address", step,
                                   endpoint.GetHost(), endpoint.GetPort(), error.message());
    if (step == "Handshake") {
        // A TLS engine that has been through a failed handshake keeps its state and buffered
        // bytes; the next server gets a fresh one.
        stream_ = std::make_unique<stream_t>(ioc_, ctx_);
    }
    ++current_;
    StartConnect();
}

void CBoostBeastHttpClient::ThrowFailure(const boost::system::error_code& error, const std::string& step) {
    if (error == boost::beast::error::timeout) {
        auto& socket = boost::beast::get_lowest_layer(*stream_).socket();
        boost::system::error_code ec;
        socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
        if (ec) {
            io::net::net_section().error(format_message(
                "Failed to shutdown socket on timeout in Boost Beast HTTP client: [{}]", ec.message()));
        }
        socket.close(ec);
        if (ec) {
            io::net::net_section().error(format_message(
                "Failed to close socket on timeout in Boost Beast HTTP client: [{}]", ec.message()));
        }
        throw CHttpDownloader::CDownloadException(408, "Failed to download: timeout");
    }
    throw CHttpDownloader::CDownloadException(
        format_message("HTTP downloader. '{}' failed: {}", step, error.message()));
}

template <typename RequestBody, typename ResponseBody>
http::response<ResponseBody> CBoostBeastHttpClient::RunRequest(http::request<RequestBody>& request) {
    if (!connected_) {
        throw exc::CKavorInternalError(
            "Boost Beast HTTP client is not connected, run RunConnect before issuing requests");
    }
    SetDeadline();
    http::response<ResponseBody> response;
    http::async_write(*stream_, request, [this, &response](const boost::system::error_code& error, size_t) {
        if (error) {
            ThrowFailure(error, "Write");
        }
        http::async_read(
            *stream_, buffer_, response,
            [this](const boost::system::error_code& read_error, size_t bytes) { OnRead(bytes, read_error); });
    });
    RunContext();
    return response;
}

void CBoostBeastHttpClient::OnRead(size_t bytes, const boost::system::error_code& error) {
    if (error) {
        ThrowFailure(error,
                     format_message("Read with bytes transferred: [{}]", static_cast<uint64_t>(bytes)));
    }
}

std::string CBoostBeastHttpClient::DoRequest(const boost::optional<std::string>& host,
                                             const std::string& target, http::verb method,
                                             const std::string& body,
                                             const std::map<std::string, std::string>& headers) {
    try {
        http::request<http::string_body> request(method, target, 11);
        const std::string& own_host = GetHost();
        request.set(http::field::host, host ? *host : own_host);
        for (const auto& field : headers) {
            request.set(field.first, field.second);
        }
        if (!body.empty()) {
            request.body() = body;
            request.set(http::field::content_type, kFormContentType);
            request.prepare_payload();
        }
        const auto response = RunRequest<http::string_body, http::string_body>(request);
        const unsigned status = response.result_int();
        if (status < 200 || status > 299) {
            const std::string reason = response.reason().empty()
                                           ? std::string(http::obsolete_reason(response.result()))
                                           : std::string(response.reason());
            throw exc::runtime_exc_t("Server error %1: %2", format_message("%1", status), reason);
        }
        return response.body();
    } catch (const std::exception& e) {
        const std::string line = format_message("Failed to do {} request, exc: {}",
                                                std::string(http::to_string(method)), std::string(e.what()));
        iden_section().warning(line);
        exc::rethrow_with_trace(line, e);
    }
}

std::string CBoostBeastHttpClient::Post(const boost::optional<std::string>& host, const std::string& target,
                                        const std::string& body,
                                        const std::map<std::string, std::string>& headers) {
    return DoRequest(host, target, http::verb::post, body, headers);
}

std::string CBoostBeastHttpClient::Get(const boost::optional<std::string>& host, const std::string& target,
                                       const std::map<std::string, std::string>& headers) {
    return DoRequest(host, target, http::verb::get, std::string(), headers);
}

int CBoostBeastHttpClient::SendNegotiateMessage(const boost::optional<std::string>& host,
                                                const std::string& target,
                                                const std::vector<unsigned char>& tokenOut,
                                                std::vector<unsigned char>& tokenIn, std::string& body) {
    try {
        http::request<http::empty_body> request(http::verb::post, target, 11);
        const std::string& own_host = GetHost();
        request.set(http::field::host, host ? *host : own_host);
        const std::string token =
            util::base64_encode(reinterpret_cast<const char*>(tokenOut.data()), tokenOut.size());
        request.set(http::field::authorization, format_positional("Negotiate %1", token));
        request.set(http::field::content_type, kFormContentType);
        auto response = RunRequest<http::empty_body, http::string_body>(request);
        const auto challenge = response.find(http::field::www_authenticate);
        if (challenge != response.end()) {
            std::string scheme;
            std::string rest;
            if (util::str_split_once_nocase(std::string(challenge->value()), " ", scheme, rest) &&
                scheme == "Negotiate") {
                tokenIn.clear();
                util::base64_decode(rest.data(), rest.size(), tokenIn);
            }
        }
        body = std::move(response.body());
        return static_cast<int>(response.result_int());
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to send http negotiate msg.", e);
    }
}

const std::string& CBoostBeastHttpClient::GetHost() const {
    if (!connected_) {
        throw exc::CKavorInternalError("Cannot get host on unconnected Boost Beast HTTP client");
    }
    return host_;
}

const std::string& CBoostBeastHttpClient::GetConnectedEndpoint() const {
    if (!connected_) {
        throw exc::CKavorInternalError(
            "Cannot get connected endpoint on unconnected Boost Beast HTTP client");
    }
    return connectedEndpoint_;
}

void CBoostBeastHttpClient::CloseSocket() {
    connected_ = false;
    auto& socket = boost::beast::get_lowest_layer(*stream_).socket();
    boost::system::error_code ec;
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    if (ec && ec != boost::asio::error::eof && ec != boost::asio::ssl::error::stream_truncated) {
        throw exc::runtime_exc_t("Failed to shutdown the socket in Boost Beast HTTP client: {}",
                                 ec.message());
    }
    socket.close(ec);
    if (ec) {
        throw exc::runtime_exc_t("Failed to close socket in Boost Beast HTTP client: {}", ec.message());
    }
}

std::string ToUrlHost(const std::string& host) {
    if (io::net::IsIPv6Address(host)) {
        return format_positional("[%1]", host);
    }
    return host;
}

}  // namespace netlib
