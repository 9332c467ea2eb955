#include "NetLib/netlib/ssl/internal/revocation_checker.h"

#include <openssl/ssl.h>

#include <ctime>
#include <mutex>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/ssl_exc.h"
#include "CommonLib/crypto/openssl/ssl_verify_exc.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/trace.h"
#include "NetLib/netlib/ssl/crl_download.h"
#include "NetLib/netlib/ssl/ocsp/ocsp_direct_requester.h"
#include "NetLib/netlib/ssl/ocsp/ocsp_response_applier.h"
#include "NetLib/netlib/ssl/ocsp/ocsp_utils.h"
#include "network/net_section.h"

namespace netlib {
namespace ssl {

namespace {

constexpr int32_t kOcspDirectTimeoutSec = 30;
constexpr int64_t kCrlDownloadTimeoutSec = 120;

// A holder of its own reference to a certificate the caller keeps.
crypto::openssl::CX509 Borrow(X509* x509) {
    X509_up_ref(x509);
    return crypto::openssl::CX509(x509);
}

std::string SubjectOf(X509* x509) {
    return x509 == nullptr ? std::string() : Borrow(x509).GetSubjectName();
}

// A known decision carries its verification error: revoked or none.
int ErrorOfDecision(const SCertificateStatus& status) {
    return status.status == kRevokeStatusRevoked ? X509_V_ERR_CERT_REVOKED : 0;
}

bool IsKnown(const SCertificateStatus& status) {
    return status.status == kRevokeStatusGood || status.status == kRevokeStatusRevoked;
}

CRevocationChecker& CheckerOf(const X509_STORE_CTX* ctx) {
    void* data = X509_STORE_CTX_get_ex_data(ctx, GetCheckerExDataIndex());
    if (data == nullptr) {
        throw exc::runtime_exc_t("No Extended data found in X509_STORE_CTX");
    }
    return *static_cast<CRevocationChecker*>(data);
}

// OpenSSL's own CRL functions, as a context of a store without hooks gets them: a caller's
// context made from a store on which an earlier check left our hooks carries those in place of
// OpenSSL's, and calling them would recurse.
struct openssl_crl_functions_t {
    int (*check_crl)(X509_STORE_CTX*, X509_CRL*) = nullptr;
    int (*cert_crl)(X509_STORE_CTX*, X509_CRL*, X509*) = nullptr;
};

const openssl_crl_functions_t& OpenSslCrlFunctions() {
    static const openssl_crl_functions_t functions = [] {
        openssl_crl_functions_t result;
        X509_STORE* store = X509_STORE_new();
        X509_STORE_CTX* ctx = X509_STORE_CTX_new();
        if (store != nullptr && ctx != nullptr && X509_STORE_CTX_init(ctx, store, nullptr, nullptr) == 1) {
            result.check_crl = X509_STORE_CTX_get_check_crl(ctx);
            result.cert_crl = X509_STORE_CTX_get_cert_crl(ctx);
        }
        X509_STORE_CTX_free(ctx);
        X509_STORE_free(store);
        return result;
    }();
    return functions;
}

}  // namespace

CRevocationChecker::CRevocationChecker(const SCertVerificationParams& params)
    : params_(params), ctx_(X509_STORE_CTX_new()) {
    if (ctx_ == nullptr) {
        throw crypto::openssl::CSslExc("X509_STORE_CTX_new");
    }
}

CRevocationChecker::~CRevocationChecker() {
    X509_STORE_CTX_free(ctx_);
}

SCertificateStatus CRevocationChecker::Check(X509_STORE_CTX* ctx) {
    try {
        Run(ctx);
        return SCertificateStatus(kRevokeStatusGood);
    } catch (const std::exception&) {
        if (currentCert_ == nullptr) {
            throw;
        }
        return lastResult_;
    }
}

void CRevocationChecker::Run(X509_STORE_CTX* ctx) {
    try {
        Prepare(ctx);
        X509* target = X509_STORE_CTX_get0_cert(ctx);
        if (target == nullptr) {
            throw crypto::openssl::CSslExc("Failed to get certificate");
        }
        if (IsGoodInCache() || Borrow(target).IsSelfIssued()) {
            return;
        }
        logging::trace_t trace(io::net::net_section(),
                               "Check revocation for certificate: " + SubjectOf(target));
        ProcessOcspStapling(ctx);
        if (X509_STORE_CTX_get_check_revocation(ctx_)(ctx_) != 1) {
            throw crypto::openssl::CSslVerifyExc(ctx_);
        }
        trace.ok();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to run CRevocationChecker.", e);
    }
}

void CRevocationChecker::Prepare(X509_STORE_CTX* ctx) {
    try {
        STACK_OF(X509)* chain = X509_STORE_CTX_get1_chain(ctx);
        if (chain == nullptr || sk_X509_num(chain) == 0) {
            sk_X509_pop_free(chain, X509_free);
            throw exc::runtime_exc_t(
                "Unable to create CRevocationChecker for X509_STORE_CTX without verified chain.");
        }
        checkCrl_ = X509_STORE_CTX_get_check_crl(ctx);
        certCrl_ = X509_STORE_CTX_get_cert_crl(ctx);
        if (checkCrl_ == &CheckCrlCallback || checkCrl_ == nullptr) {
            checkCrl_ = OpenSslCrlFunctions().check_crl;
        }
        if (certCrl_ == &CertCrlCallback || certCrl_ == nullptr) {
            certCrl_ = OpenSslCrlFunctions().cert_crl;
        }
        X509_STORE* store = X509_STORE_CTX_get0_store(ctx);
        X509_STORE_set_lookup_crls(store, &LookupCrlsCallback);
        X509_STORE_set_check_crl(store, &CheckCrlCallback);
        X509_STORE_set_cert_crl(store, &CertCrlCallback);
        if (X509_STORE_CTX_init(ctx_, store, X509_STORE_CTX_get0_cert(ctx),
                                X509_STORE_CTX_get0_untrusted(ctx)) != 1) {
            sk_X509_pop_free(chain, X509_free);
            throw crypto::openssl::CSslExc("X509_STORE_CTX_init");
        }
        X509_STORE_CTX_set_verify_cb(ctx_, &VerifyCallback);
        X509_STORE_CTX_set0_verified_chain(ctx_, chain);
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx_);
        X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_CRL_CHECK);
        if (params_.fullChain) {
            X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_CRL_CHECK_ALL);
        } else {
            X509_VERIFY_PARAM_clear_flags(param, X509_V_FLAG_CRL_CHECK_ALL);
        }
        if (X509_STORE_CTX_set_ex_data(ctx_, GetCheckerExDataIndex(), this) != 1) {
            throw crypto::openssl::CSslExc("Failed to set ex_data on X509 store context");
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to prepare X509_STORE_CTX for check revocation.", e);
    }
}

void CRevocationChecker::ProcessOcspStapling(X509_STORE_CTX* ctx) {
    if (!params_.ocspStapling || !params_.statusCache) {
        return;
    }
    try {
        // A context outside a handshake has no connection, and so no stapled response.
        auto* connection =
            static_cast<SSL*>(X509_STORE_CTX_get_ex_data(ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
        const unsigned char* response = nullptr;
        const long length =
            connection == nullptr ? -1 : SSL_get_tlsext_status_ocsp_resp(connection, &response);
        if (length == -1 || length == 0) {
            io::net::net_section().message("Ocsp stapling response not provided.");
            return;
        }
        logging::trace_t trace(io::net::net_section(), "Process ocsp stapling response.");
        ocsp::COcspResponseApplier applier(ocsp::ParseOcspResponse(response, static_cast<size_t>(length)));
        applier.Verify(ctx);
        applier.ApplyToCache(*params_.statusCache);
        trace.ok();
    } catch (const std::exception& e) {
        io::net::net_section().warning_with_exception("Failed to process check ocsp stapling.", e);
    }
}

bool CRevocationChecker::IsGoodInCache() {
    return CheckViaCache(X509_STORE_CTX_get0_cert(ctx_), GetCurrentIssuer(ctx_)).status == kRevokeStatusGood;
}

STACK_OF(X509_CRL) * CRevocationChecker::LookupCrls(X509_STORE_CTX* ctx) {
    try {
        ResetResult();
        currentCert_ = X509_STORE_CTX_get_current_cert(ctx);
        if (CheckViaCacheOrOcsp(currentCert_)) {
            return nullptr;
        }
        return params_.crl ? DownloadCrls(currentCert_) : nullptr;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to lookup crls.", e);
    }
}

bool CRevocationChecker::CheckViaCacheOrOcsp(X509* cert) {
    try {
        X509* issuer = GetCurrentIssuer(ctx_);
        SCertificateStatus status = CheckViaCache(cert, issuer);
        if (IsKnown(status)) {
            SetResult(status, ErrorOfDecision(status),
                      "cache(" + ERevokeStatusSourceToString(status.source) + ")");
            return true;
        }
        if (params_.ocspDirect) {
            status = CheckViaOcspDirect(cert, issuer);
            if (IsKnown(status)) {
                SetResult(status, ErrorOfDecision(status), "OCSP");
                return true;
            }
        }
        return false;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to run .", e);
    }
}

SCertificateStatus CRevocationChecker::CheckViaCache(X509* cert, X509* issuer) {
    try {
        if (!params_.statusCache) {
            return SCertificateStatus();
        }
        const SCertificateStatus status = params_.statusCache->Lookup(Borrow(cert), Borrow(issuer));
        if (status.status == kRevokeStatusUnknown || IsCrlLiveTimeExpired(status.thisUpdate)) {
            return SCertificateStatus();
        }
        int64_t limit = status.thisUpdate + params_.cacheLifetime;
        if (status.nextUpdate != 0 && status.nextUpdate < limit) {
            limit = status.nextUpdate;
        }
        if (static_cast<int64_t>(std::time(nullptr)) >= limit) {
            return SCertificateStatus();
        }
        return status;
    } catch (const std::exception& e) {
        io::net::net_section().error_with_exception("Failed to check certificate(%1) via cache",
                                                    SubjectOf(cert), e);
        return SCertificateStatus();
    }
}

bool CRevocationChecker::IsCrlLiveTimeExpired(int64_t time) {
    try {
        if (params_.crlLiveTime == 0) {
            return false;
        }
        const time_t oldest = std::time(nullptr) - static_cast<time_t>(params_.crlLiveTime * 3600);
        if (std::difftime(static_cast<time_t>(time), oldest) <= 0) {
            io::net::net_section().warning("CRL has expired (live time %1h by settings).",
                                           params_.crlLiveTime);
            return true;
        }
        return false;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to call IsCrlLiveTimeExpired.", e);
    }
}

SCertificateStatus CRevocationChecker::CheckViaOcspDirect(X509* cert, X509* issuer) {
    try {
        const crypto::openssl::CX509 certificate = Borrow(cert);
        const crypto::openssl::CX509 issuerCertificate = Borrow(issuer);
        ocsp::COcspDirectRequester requester(params_.proxy, kOcspDirectTimeoutSec);
        const auto response = requester.RequestOcsp(certificate, issuerCertificate);
        if (!response || response->GetStatus() != OCSP_RESPONSE_STATUS_SUCCESSFUL) {
            return SCertificateStatus();
        }
        const ocsp::COcspResponseApplier applier(response);
        applier.Verify(ctx_);
        if (params_.statusCache) {
            applier.ApplyToCache(*params_.statusCache);
        }
        return applier.FindCertStatus(certificate, issuerCertificate);
    } catch (const std::exception& e) {
        io::net::net_section().error_with_exception("Failed to check certificate(%1) via ocsp direct",
                                                    SubjectOf(cert), e);
        return SCertificateStatus();
    }
}

STACK_OF(X509_CRL) * CRevocationChecker::DownloadCrls(X509* cert) {
    try {
        const SCrlDownloadSettings settings(params_.proxy, params_.mode, boost::none);
        return GetCertificateCrls(settings, Borrow(cert), kCrlDownloadTimeoutSec);
    } catch (const std::exception& e) {
        io::net::net_section().error_with_exception("Failed to download crls for certificate: %1",
                                                    SubjectOf(cert), e);
        return nullptr;
    }
}

int CRevocationChecker::VerifyCrlInternal(X509_STORE_CTX* ctx, X509_CRL* crl) {
    try {
        return checkCrl_(ctx, crl);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to verify crl.", e);
    }
}

int CRevocationChecker::CertCrlInternal(X509_STORE_CTX* ctx, X509_CRL* crl, X509* x) {
    try {
        X509* issuer = GetCurrentIssuer(ctx);
        const int result = certCrl_(ctx, crl, x);
        const int error = X509_STORE_CTX_get_error(ctx);
        SCertificateStatus status;
        status.source = kRevokeStatusSourceCrl;
        status.thisUpdate = ocsp::Asn1TimeToUnixTime(X509_CRL_get0_lastUpdate(crl));
        // A CRL without next update reads as now: its decision is not kept past this check.
        status.nextUpdate = ocsp::Asn1TimeToUnixTime(X509_CRL_get0_nextUpdate(crl));
        if (result == 0 && error == X509_V_ERR_CERT_REVOKED) {
            status.status = kRevokeStatusRevoked;
        } else if (error == X509_V_OK) {
            status.status = kRevokeStatusGood;
        }
        SetResult(status, error, "CRL");
        if (IsKnown(status) && params_.statusCache) {
            params_.statusCache->Insert(ocsp::CreateOcspCertId(Borrow(x), Borrow(issuer), EVP_sha1()),
                                        status);
        }
        return result;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to check certificate via crl.", e);
    }
}

int CRevocationChecker::VerifyCbInternal(int ok, X509_STORE_CTX* ctx) {
    X509* current = X509_STORE_CTX_get_current_cert(ctx);
    if (current != currentCert_) {
        return ok;
    }
    if (lastResult_.status == kRevokeStatusGood) {
        X509_STORE_CTX_set_error(ctx, X509_V_OK);
        return 1;
    }
    if (lastResult_.status == kRevokeStatusRevoked) {
        X509_STORE_CTX_set_error(ctx, lastError_);
        return 0;
    }
    if (X509_STORE_CTX_get_error(ctx) != X509_V_ERR_UNABLE_TO_GET_CRL) {
        return ok;
    }
    if (params_.mode == 2 || params_.mode == 3) {
        io::net::net_section().warning("Download CRL errors was ignored for cert: %1", SubjectOf(current));
        return 1;
    }
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
    if (X509_STORE_CTX_get_error_depth(ctx) == sk_X509_num(chain) - 1) {
        return 1;
    }
    return ok;
}

void CRevocationChecker::SetResult(const SCertificateStatus& status, int error, const std::string& source) {
    lastResult_ = status;
    lastError_ = error;
    io::net::net_section().message(
        "[%1] Certificate [%2] checked by %3. status: %4", X509_STORE_CTX_get_error_depth(ctx_),
        SubjectOf(X509_STORE_CTX_get_current_cert(ctx_)), source, ERevokeStatusToString(status.status));
}

void CRevocationChecker::ResetResult() {
    currentCert_ = nullptr;
    lastResult_ = SCertificateStatus();
    lastError_ = 0;
}

STACK_OF(X509_CRL) * CRevocationChecker::LookupCrlsCallback(const X509_STORE_CTX* ctx,
                                                            const X509_NAME* /*name*/) {
    try {
        return CheckerOf(ctx).LookupCrls(const_cast<X509_STORE_CTX*>(ctx));
    } catch (const std::exception& e) {
        io::net::net_section().error_with_exception("Failed to call LookupCrls", e);
        return nullptr;
    }
}

int CRevocationChecker::CheckCrlCallback(X509_STORE_CTX* ctx, X509_CRL* crl) {
    try {
        return CheckerOf(ctx).VerifyCrlInternal(ctx, crl);
    } catch (const std::exception& e) {
        io::net::net_section().error_with_exception("Failed to call VerifyCrlInternal", e);
        return 0;
    }
}

int CRevocationChecker::CertCrlCallback(X509_STORE_CTX* ctx, X509_CRL* crl, X509* x) {
    try {
        return CheckerOf(ctx).CertCrlInternal(ctx, crl, x);
    } catch (const std::exception& e) {
        io::net::net_section().error_with_exception("Failed to call CertCrlInternal", e);
        return 0;
    }
}

int CRevocationChecker::VerifyCallback(int ok, X509_STORE_CTX* ctx) {
    try {
        return CheckerOf(ctx).VerifyCbInternal(ok, ctx);
    } catch (const std::exception& e) {
        io::net::net_section().error_with_exception("Failed to call VerifyCbInternal", e);
        return 0;
    }
}

int GetCheckerExDataIndex() {
    static std::mutex lock;
    static int index = -1;
    std::lock_guard<std::mutex> guard(lock);
    if (index == -1) {
        index =
            CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_X509_STORE_CTX, 0, nullptr, nullptr, nullptr, nullptr);
        if (index == -1) {
            throw exc::runtime_exc_t("Failed to call X509_STORE_CTX_get_ex_new_index");
        }
    }
    return index;
}

std::shared_ptr<CCertificateStatusCache> GetCertificateStatusCache() {
    static std::mutex lock;
    static std::shared_ptr<CCertificateStatusCache> cache;
    std::lock_guard<std::mutex> guard(lock);
    if (!cache) {
        cache = std::make_shared<CCertificateStatusCache>();
    }
    return cache;
}

X509* GetCurrentIssuer(X509_STORE_CTX* ctx) {
    X509* issuer = X509_STORE_CTX_get0_current_issuer(ctx);
    if (issuer != nullptr) {
        return issuer;
    }
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
    const int depth = X509_STORE_CTX_get_error_depth(ctx);
    const int count = sk_X509_num(chain);
    if (depth < 0 || depth >= count) {
        return nullptr;
    }
    return sk_X509_value(chain, depth + 1 < count ? depth + 1 : depth);
}

}  // namespace ssl
}  // namespace netlib
