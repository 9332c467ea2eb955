#include "NetLib/netlib/ssl/crl/x509_crl.h"

#include <openssl/pem.h>

#include <climits>

#include "CommonLib/crypto/openssl/ssl_exc.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "NetLib/netlib/ssl/ocsp/ocsp_utils.h"
#include "network/net_section.h"

namespace netlib {
namespace ssl {
namespace crl {

std::shared_ptr<CX509Crl> CX509Crl::FromDer(const unsigned char* der, size_t length) {
    try {
        const unsigned char* cursor = der;
        X509_CRL* crl =
            d2i_X509_CRL(nullptr, &cursor, length > LONG_MAX ? LONG_MAX : static_cast<long>(length));
        if (crl == nullptr) {
            throw crypto::openssl::CSslExc("Failed to call d2i_X509_CRL.");
        }
        return Attach(crl);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to parse CRL from der.", e);
    }
}

std::shared_ptr<CX509Crl> CX509Crl::FromPem(const char* pem, size_t length) {
    try {
        const int size = range_cast<int>(length);
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem, size), &BIO_free);
        if (!bio) {
            throw exc::runtime_exc_t("Failed to allocate BIO buffer.");
        }
        X509_CRL* crl = PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr);
        if (crl == nullptr) {
            throw crypto::openssl::CSslExc("PEM_read_bio_X509_CRL");
        }
        return Attach(crl);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to parse Crl Pem", e);
    }
}

std::shared_ptr<CX509Crl> CX509Crl::Attach(X509_CRL* crl) {
    try {
        return std::make_shared<CX509Crl>(crl);
    } catch (...) {
        Free(crl);
        throw;
    }
}

std::shared_ptr<CX509Crl> CX509Crl::CreateDup(X509_CRL* crl) {
    return Attach(Dup(crl));
}

X509_CRL* CX509Crl::Dup(X509_CRL* crl) {
    X509_CRL* copy = X509_CRL_dup(crl);
    if (copy == nullptr) {
        throw crypto::openssl::CSslExc("Failed to duplicate crl.");
    }
    return copy;
}

void CX509Crl::Free(X509_CRL* crl) noexcept {
    X509_CRL_free(crl);
}

datetime::CDateTime CX509Crl::GetLastUpdate() const {
    try {
        return datetime::CDateTime(ocsp::Asn1TimeToUnixTime(X509_CRL_get0_lastUpdate(crl_)), true);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to get last update time for CRL.", e);
    }
}

datetime::CDateTime CX509Crl::GetNextUpdate() const {
    try {
        return datetime::CDateTime(ocsp::Asn1TimeToUnixTime(X509_CRL_get0_nextUpdate(crl_)), true);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to get next next time for CRL.", e);
    }
}

}  // namespace crl
}  // namespace ssl
}  // namespace netlib
