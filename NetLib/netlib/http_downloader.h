// netlib::CHttpDownloader: one resource fetched over HTTP or HTTPS with a GET request, its body
// returned as bytes; the transport of the CRL download:
//
//   int64_t timeout = 120;
//   std::vector<unsigned char> crl = netlib::CHttpDownloader::Download(url, timeout, proxy);
//
// Only status 200 succeeds (no redirect is followed). Failures, by cause:
// - another status: CDownloadException with that code, "Server error <code>: <reason>";
// - a failure of the HTTP library (no connection, TLS, time-out): CDownloadException without
//   code, "HTTP exception: <text>, error code: <errno>" (a time-out as 110);
// - a body above kMaxBodyBytes: CDownloadException without code, "Downloaded data exceeds the
//   limit of <n> bytes";
// - a URL that is no URI: exc::runtime_exc_t "URL [<url>] is invalid", and other failures
//   (a bad proxy URI, a cancellation) as they are; both with the trace line "Failed to download:
//   <url>".
// The first three are logged as errors "Failed to download: <url>" on the section "net". Each
// call makes its own client; it blocks until the body is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include <cpprest/http_msg.h>

#include "CommonLib/errors/exc_base.h"
#include "NetLib/netlib/proxy_config.h"

namespace netlib {

class CHttpDownloader {
public:
    // A download failure with an optional HTTP status code.
    class CDownloadException : public exc::exc_base_t {
    public:
        CDownloadException(int32_t httpCode, const std::string& message);
        explicit CDownloadException(const std::string& message);

        bool HasHttpCode() const { return hasHttpCode_; }
        // The code; without one exc::runtime_exc_t "CDownloadException: trying to get HTTP code
        // that is missing".
        int32_t GetHttpCode() const;

    private:
        bool hasHttpCode_ = false;
        int32_t httpCode_ = 0;
    };

    // The largest body accepted: far above any CRL, so that a peer cannot make the process hold
    // an unbounded answer in memory.
    static constexpr size_t kMaxBodyBytes = 256u * 1024 * 1024;

    // The body of `url` (an empty body gives no bytes), within `timeoutSec` seconds per step of
    // the exchange, through `proxy` or the discovered proxy.
    static std::vector<unsigned char> Download(const std::string& url, const int64_t& timeoutSec,
                                               const boost::optional<plug_common::ProxyConfig>& proxy);
    // The same with another body limit.
    static std::vector<unsigned char> Download(const std::string& url, const int64_t& timeoutSec,
                                               const boost::optional<plug_common::ProxyConfig>& proxy,
                                               size_t maxBodyBytes);
};

// The whole body of `response`, read in blocks; more than `maxBodyBytes` (announced or received)
// throws CDownloadException without code "Downloaded data exceeds the limit of <n> bytes".
std::vector<unsigned char> ReadHttpBody(const web::http::http_response& response, size_t maxBodyBytes);

}  // namespace netlib
