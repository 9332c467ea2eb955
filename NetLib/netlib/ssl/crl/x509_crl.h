// netlib::ssl::crl::CX509Crl: a shared owner of one OpenSSL certificate revocation list, as the
// CRL download parses it and the CRL cache (crl_cache.h) keeps it:
//
//   auto crl = netlib::ssl::crl::CX509Crl::FromDer(bytes.data(), bytes.size());
//   crl->GetNextUpdate();                     // datetime::CDateTime in UTC
//
// Held by std::shared_ptr; the last owner frees the CRL. Never changed after creation, so any
// thread may read a shared one.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <openssl/x509.h>

#include "CommonLib/text/datetime/date_time.h"

namespace netlib {
namespace ssl {
namespace crl {

class CX509Crl {
public:
    // Takes ownership of `crl` (may be null).
    explicit CX509Crl(X509_CRL* crl) : crl_(crl) {}
    ~CX509Crl() { Free(crl_); }
    CX509Crl(const CX509Crl&) = delete;
    CX509Crl& operator=(const CX509Crl&) = delete;

    // The first CRL of the DER bytes. CSslExc "Failed to call d2i_X509_CRL." with the trace line
    // "Failed to parse CRL from der.".
    static std::shared_ptr<CX509Crl> FromDer(const unsigned char* der, size_t length);
    // The first CRL of the PEM text. A length beyond 32 bits throws the cast error; "Failed to
    // allocate BIO buffer." or CSslExc "PEM_read_bio_X509_CRL", with the trace line "Failed to
    // parse Crl Pem".
    static std::shared_ptr<CX509Crl> FromPem(const char* pem, size_t length);
    // A holder that takes ownership of `crl` / of a duplicate of it.
    static std::shared_ptr<CX509Crl> Attach(X509_CRL* crl);
    static std::shared_ptr<CX509Crl> CreateDup(X509_CRL* crl);
    // A duplicate for the caller, who frees it. CSslExc "Failed to duplicate crl.".
    static X509_CRL* Dup(X509_CRL* crl);
    // X509_CRL_free; never throws (a failure is the error "Failed to destroy CX509Crl").
    static void Free(X509_CRL* crl) noexcept;

    // The CRL, still owned by the holder.
    X509_CRL* Get() const { return crl_; }
    // lastUpdate / nextUpdate in UTC (a missing nextUpdate reads as now). Trace lines "Failed
    // to get last update time for CRL." / "Failed to get next next time for CRL.".
    datetime::CDateTime GetLastUpdate() const;
    datetime::CDateTime GetNextUpdate() const;

private:
    X509_CRL* crl_;
};

}  // namespace crl
}  // namespace ssl
}  // namespace netlib
