// netlib::CBoostBeastHttpClient: the identity code's HTTPS client. Given alternative URLs of one
// service, it connects over TLS 1.2 to the first that answers (IP-address URLs before named ones)
// and then sends HTTP/1.1 requests over that one connection, one at a time:
//
//   netlib::CBoostBeastHttpClient client({"https://idp.example:8443/x"}, trusted, std::chrono::seconds(120));
//   client.RunConnect();                                  // throws CDownloadException on failure
//   std::string body = client.Get(boost::none, "/.well-known/openid-configuration", {});
//
// Every operation runs the client's own Boost.Asio I/O context on the calling thread until it is
// done, so the client blocks; each connection attempt and each request has one deadline, the
// time-out. The server's chain must verify against the system's CA locations plus the extra
// certificate, and its certificate must name the host (the last named URL host, else the IP
// address that answered); no server name indication is sent. Response limits are Beast's
// defaults: 8 MiB of body, 8 KiB of header.
//
// Log lines: "net" for the connection attempts, "iden" for failed requests. One thread at a time;
// no locks.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/verb.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "network/network_endpoint.h"

namespace netlib {

class CBoostBeastHttpClient {
public:
    // A client with the 360 s time-out. An empty list fails with exc::runtime_exc_t "No urls
    // provided."; every failure gets the trace line "Failed to Create http client for urls: %1."
    // (the URLs joined with ";").
    static std::shared_ptr<CBoostBeastHttpClient> Create(
        const std::vector<std::string>& urls, const boost::shared_ptr<crypto::openssl::CX509>& cert);

    // Parses the URLs (port 443 when a URL names none; every connection is TLS whatever the
    // scheme) and prepares TLS with `cert` as an extra trusted authority when it is not empty;
    // does not connect. "No URLs are provided" for an empty list; failures here get the trace
    // line "Failed to create boost beast http client".
    CBoostBeastHttpClient(const std::vector<std::string>& urls,
                          const boost::shared_ptr<crypto::openssl::CX509>& cert,
                          const std::chrono::seconds& timeout);
    // Stops the I/O context and closes the socket; a failure there is logged on the default
    // section ("At ~CBoostBeastHttpClient" and its text), never thrown.
    ~CBoostBeastHttpClient();
    CBoostBeastHttpClient(const CBoostBeastHttpClient&) = delete;
    CBoostBeastHttpClient& operator=(const CBoostBeastHttpClient&) = delete;

    // Tries the endpoints in order until a TLS handshake succeeds. Each failure but the last is
    // logged "Failed to '<step>' [<host>:<port>]: '<text>', going to the next address"; the last
    // throws CHttpDownloader::CDownloadException: code 408 "Failed to download: timeout" when its
    // deadline passed, else without code "HTTP downloader. '<step>' failed: <text>" (step
    // "Resolve", "Connect" or "Handshake"). A keep-alive failure ends the attempts at once.
    void RunConnect();

    // One request: `method` on `target`, the Host field from `host` or GetHost(), then the
    // `headers` in key order (replacing a field of the same name), then for a non-empty body
    // "Content-Type: application/x-www-form-urlencoded" and its Content-Length. Returns the body
    // of a 2xx answer; another status throws exc::runtime_exc_t "Server error <status>: <reason>".
    // Failures are logged on "iden" as the warning "Failed to do <method> request, exc: <text>"
    // and get that line as a trace line; write and read failures are CDownloadException as in
    // RunConnect (steps "Write" and "Read with bytes transferred: [<n>]").
    std::string DoRequest(const boost::optional<std::string>& host, const std::string& target,
                          boost::beast::http::verb method, const std::string& body,
                          const std::map<std::string, std::string>& headers);
    // DoRequest with POST / with GET and an empty body.
    std::string Post(const boost::optional<std::string>& host, const std::string& target,
                     const std::string& body, const std::map<std::string, std::string>& headers);
    std::string Get(const boost::optional<std::string>& host, const std::string& target,
                    const std::map<std::string, std::string>& headers);
    // One Negotiate exchange: a POST without body whose "Authorization" is "Negotiate " and the
    // Base64 of `tokenOut`. A "WWW-Authenticate: Negotiate <base64>" answer replaces `tokenIn`
    // with the decoded token (otherwise `tokenIn` stays as it was); `body` gets the response
    // body. Returns the status, whatever it is. Failures get the trace line "Failed to send http
    // negotiate msg.".
    int SendNegotiateMessage(const boost::optional<std::string>& host, const std::string& target,
                             const std::vector<unsigned char>& tokenOut, std::vector<unsigned char>& tokenIn,
                             std::string& body);

    // Connected only; else exc::CKavorInternalError "Cannot get host on unconnected Boost Beast
    // HTTP client" / "Cannot get connected endpoint on unconnected Boost Beast HTTP client".
    const std::string& GetHost() const;
    // The IP address text of the server that accepted the connection (IPv6 with its "%" scope).
    const std::string& GetConnectedEndpoint() const;

private:
    using stream_t = boost::beast::ssl_stream<boost::beast::tcp_stream>;

    void SetDeadline();
    void StartConnect();
    void OnResolve(const boost::system::error_code& error,
                   const boost::asio::ip::tcp::resolver::results_type& results);
    void OnConnect(const boost::system::error_code& error, const boost::asio::ip::tcp::endpoint& endpoint);
    void OnHandshake(const boost::system::error_code& error);
    void OnConnectStepFailed(const boost::system::error_code& error, const std::string& step);
    [[noreturn]] void ThrowFailure(const boost::system::error_code& error, const std::string& step);
    template <typename RequestBody, typename ResponseBody>
    boost::beast::http::response<ResponseBody> RunRequest(boost::beast::http::request<RequestBody>& request);
    void OnRead(size_t bytes, const boost::system::error_code& error);
    void RunContext();
    void CloseSocket();

    boost::asio::io_context ioc_;
    const std::chrono::seconds timeout_;
    boost::asio::ip::tcp::resolver resolver_;
    boost::asio::ssl::context ctx_;
    std::unique_ptr<stream_t> stream_;
    boost::beast::flat_buffer buffer_;
    std::vector<io::net::CNetworkEndpoint> endpoints_;
    size_t current_ = 0;
    std::string host_;
    bool connected_ = false;
    std::string connectedEndpoint_;
};

// The host part of a URL: an IPv6 address in square brackets, any other host unchanged.
std::string ToUrlHost(const std::string& host);
// The same operation under the name the backup-server client uses.
inline std::string FormatHostForUrl(const std::string& host) {
    return ToUrlHost(host);
}

}  // namespace netlib
