#include "NetLib/netlib/ssl/crl_download.h"

#include <algorithm>
#include <cstdlib>

#include <cpprest/base_uri.h>

#include "CommonLib/crypto/openssl/ssl_exc.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/datetime/date_time.h"
#include "CommonLib/text/process_basics.h"
#include "CommonLib/text/trimming_and_affixes.h"
#include "NetLib/netlib/http_downloader.h"
#include "NetLib/netlib/ssl/crl/crl_cache.h"
#include "network/net_section.h"

namespace netlib {
namespace ssl {

namespace {

const uint32_t kDefaultRetryTimeMs = 10000;
const uint32_t kMaxRetryWaitMs = 120000;
const uint32_t kMaxBackoffExponent = 7;
const uint32_t kIgnoringAllErrorMode = 3;

bool is_retryable_code(int32_t code) {
    switch (code) {
        case 206:
        case 400:
        case 403:
        case 408:
        case 409:
        case 416:
        case 429:
        case 500:
        case 502:
        case 503:
        case 504:
            return true;
        default:
            return false;
    }
}

}  // namespace

void CCrlRetryState::Consume(uint32_t elapsedMs) {
    remainingMs_ -= std::min(remainingMs_, elapsedMs);
}

uint32_t CCrlRetryState::NextWait() {
    const uint32_t base = 1000u << std::min(attempt_, kMaxBackoffExponent);
    const uint32_t jitter = static_cast<uint32_t>(std::rand()) % (base + 1);
    const uint32_t wait = std::min(base + jitter, std::min(remainingMs_, kMaxRetryWaitMs));
    remainingMs_ -= wait;
    ++attempt_;
    return wait;
}

void OnRetryableCrlError(CCrlRetryState& state, std::chrono::steady_clock::time_point attemptStart,
                         const std::string& url, const std::exception& e) {
    if (state.GetRemainingMs() == 0) {
        exc::rethrow_with_trace("Failed to download CRL. URL: {}", url, e);
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - attemptStart)
            .count();
    state.Consume(range_cast<uint32_t>(elapsed));
    const uint32_t wait = state.NextWait();
    io::net::net_section().warning(
        "Trying to download CRL from URL {}. Retry [{}], wait time [{}], remaining retry time [{}]. Reason: "
        "'{}'",
        url, state.GetAttempt(), wait / 1000, state.GetRemainingMs() / 1000, std::string(e.what()));
    synch::sleep_ms(static_cast<int32_t>(wait));
}

std::vector<unsigned char> DownloadCrl(const SCrlDownloadSettings& settings, const std::string& url,
                                       int64_t timeoutSec) {
    logging::log_section_t& log = io::net::net_section();
    log.message("Downloading CRL from: %1", url);
    const web::uri uri(url);
    if (uri.scheme() != "http" && uri.scheme() != "https") {
        log.warning("URI schema [%1] isn't supported. CRL will be skipped", uri.scheme());
        return {};
    }
    CCrlRetryState state(settings.retryTimeMs.value_or(kDefaultRetryTimeMs));
    for (;;) {
        const auto start = std::chrono::steady_clock::now();
        try {
            auto body = CHttpDownloader::Download(url, timeoutSec, settings.proxy);
            if (body.empty()) {
                throw CHttpDownloader::CDownloadException(206, "Downloaded data is empty");
            }
            return body;
        } catch (const CHttpDownloader::CDownloadException& e) {
            if (!e.HasHttpCode() || is_retryable_code(e.GetHttpCode())) {
                OnRetryableCrlError(state, start, url, e);
                continue;
            }
            if (settings.mode == kIgnoringAllErrorMode) {
                log.warning_with_exception("Failed to download CRL. URL: {}. Error is not retryable", url, e);
                return {};
            }
            exc::rethrow_with_trace("Failed to download CRL. URL: {}. Error is not retryable", url, e);
        } catch (const exc::runtime_exc_t& e) {
            if (settings.mode == kIgnoringAllErrorMode) {
                log.warning_with_exception("Failed to download CRL. URL: {}", url, e);
                return {};
            }
            exc::rethrow_with_trace("Failed to download CRL. URL: {}", url, e);
        } catch (const std::exception& e) {
            OnRetryableCrlError(state, start, url, e);
        }
    }
}

STACK_OF(X509_CRL) * GetCertificateCrls(const SCrlDownloadSettings& settings,
                                        const crypto::openssl::CX509& cert, int64_t timeoutSec) {
    STACK_OF(X509_CRL)* crls = sk_X509_CRL_new_null();
    try {
        if (crls == nullptr) {
            throw crypto::openssl::CSslExc("Failed to allocate CRL stack.");
        }
        const auto push_copy = [crls](const crl::CX509Crl& found) {
            X509_CRL* copy = crl::CX509Crl::Dup(found.Get());
            if (sk_X509_CRL_push(crls, copy) <= 0) {
                X509_CRL_free(copy);
                throw crypto::openssl::CSslExc("Failed to push CRL.");
            }
        };
        for (const auto& point : cert.GetCrlDistributionPoints()) {
            for (const auto& name : point.GetNames()) {
                std::string url = name;
                if (util::str_starts_with_nocase(url, "https://")) {
                    url = util::str_replace_all(url, "https://", "http://");
                }
                if (const auto cached = crl::CrlCache::Instance().Get(url)) {
                    push_copy(*cached);
                    continue;
                }
                const auto body = DownloadCrl(settings, url, timeoutSec);
                if (body.empty()) {
                    continue;
                }
                const auto parsed =
                    util::str_ends_with_nocase(url, ".pem")
                        ? crl::CX509Crl::FromPem(reinterpret_cast<const char*>(body.data()), body.size())
                        : crl::CX509Crl::FromDer(body.data(), body.size());
                crl::CrlCache::Instance().Put(url, parsed, datetime::CDateTime::NowUtc());
                push_copy(*parsed);
            }
        }
        return crls;
    } catch (const std::exception& e) {
        sk_X509_CRL_pop_free(crls, X509_CRL_free);
        exc::rethrow_with_trace("Failed to download crls for: %1.", cert.GetSubjectName(), e);
    }
}

}  // namespace ssl
}  // namespace netlib
