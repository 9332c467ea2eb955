// The CRLs of one certificate for the revocation checks: for each name of its CRL distribution
// points the cached CRL (crl/crl_cache.h) or one downloaded over HTTP with bounded retries:
//
//   netlib::ssl::SCrlDownloadSettings settings(proxy, mode, boost::none);
//   STACK_OF(X509_CRL)* crls = netlib::ssl::GetCertificateCrls(settings, cert, 120);
//   ...
//   sk_X509_CRL_pop_free(crls, X509_CRL_free);
//
// A name beginning with "https://" (any letter case) has each lower-case "https://" in it
// replaced by "http://": CRLs are signed, so they are fetched over plain HTTP. A name ending in
// ".pem" (any case) is read as PEM, any other as DER. Schemes other than http and https are
// skipped. Failures without HTTP code and the codes 206 (an empty body), 400, 403, 408, 409,
// 416, 429, 500, 502, 503 and 504 are retried with growing waits (1 s, 2 s, ... up to 128 s,
// plus a random part) within the retry time of one URL (10 s unless set); other codes fail the
// lookup, or in mode 3 (kIgnoringAllError) skip the URL, as a runtime error does. Log lines go
// to the section "net". Retries sleep in the calling thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include <openssl/x509.h>

#include <boost/optional.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "NetLib/netlib/proxy_config.h"

namespace netlib {
namespace ssl {

struct SCrlDownloadSettings {
    SCrlDownloadSettings(const boost::optional<plug_common::ProxyConfig>& proxy, uint32_t mode,
                         const boost::optional<uint32_t>& retryTimeMs)
        : proxy(proxy), mode(mode), retryTimeMs(retryTimeMs) {}

    // The proxy of the downloads (through the HTTP client factory); none: discovery.
    boost::optional<plug_common::ProxyConfig> proxy;
    // The revocation check mode; 3 skips URLs whose failures are not retried.
    uint32_t mode;
    // The time one URL may take with its retries, in milliseconds; none: 10000.
    boost::optional<uint32_t> retryTimeMs;
};

// The retries of one URL: attempts made and milliseconds left.
class CCrlRetryState {
public:
    explicit CCrlRetryState(uint32_t budgetMs) : remainingMs_(budgetMs) {}

    // Takes min(remaining, elapsed) off the remaining time.
    void Consume(uint32_t elapsedMs);
    // 1000 * 2^min(attempts, 7) ms plus rand() % (that + 1), at most min(remaining, 120000);
    // taken off the remaining time; counts the attempt.
    uint32_t NextWait();

    uint32_t GetAttempt() const { return attempt_; }
    uint32_t GetRemainingMs() const { return remainingMs_; }

private:
    uint32_t attempt_ = 0;
    uint32_t remainingMs_;
};

// Inside the handler of `e`: with no time left, rethrows `e` with the trace line "Failed to
// download CRL. URL: <url>"; else takes the attempt's time off, logs "Trying to download CRL
// from URL <url>. Retry [<n>], wait time [<s>], remaining retry time [<s>]. Reason: '<text>'"
// and sleeps for the wait.
void OnRetryableCrlError(CCrlRetryState& state, std::chrono::steady_clock::time_point attemptStart,
                         const std::string& url, const std::exception& e);

// The body of the CRL at `url` ("Downloading CRL from: <url>"), empty when skipped; see the file
// comment for retries and failures. `timeoutSec` goes to each download.
std::vector<unsigned char> DownloadCrl(const SCrlDownloadSettings& settings, const std::string& url,
                                       int64_t timeoutSec);

// Copies of the CRLs of every distribution point name of `cert`, in certificate order, for the
// caller to free. The first failure ends the lookup with the trace line "Failed to download crls
// for: <subject>.".
STACK_OF(X509_CRL) * GetCertificateCrls(const SCrlDownloadSettings& settings,
                                        const crypto::openssl::CX509& cert, int64_t timeoutSec);

}  // namespace ssl
}  // namespace netlib
