// OCSP answers as a responder sends them (DER), read into the process's revocation status cache:
// each single response is applied as the revocation check applies it, and its certificate id is
// also stored directly (whatever its validity times say, so that a committed input keeps its
// meaning as time passes). Whatever an answer holds, the cache must go on answering lookups for
// other certificates: one answer spoils at most itself.
#include <cstdint>
#include <memory>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/errors/exc_base.h"
#include "NetLib/netlib/ssl/certificate_status_cache.h"
#include "NetLib/netlib/ssl/ocsp/ocsp_basic_response.h"
#include "NetLib/netlib/ssl/ocsp/ocsp_response.h"
#include "NetLib/netlib/ssl/ocsp/ocsp_response_applier.h"
#include "fuzz/support/fuzz_support.h"
#include "tests/support/test_certificates.h"

namespace {

// Made once: a CA and a certificate it issued, which no input can name.
struct pki_t {
    pki_t()
        : ca("Kavor fuzz OCSP CA"),
          leaf(ca.Issue(test_support::TestKey::Ec(), test_support::CertSpec())),
          cert(leaf.NewReference()),
          issuer(ca.Cert().NewReference()) {}

    test_support::TestCa ca;
    test_support::TestCert leaf;
    crypto::openssl::CX509 cert;
    crypto::openssl::CX509 issuer;
};

pki_t& pki() {
    static pki_t made;
    return made;
}

// The cache still looks a certificate up (and knows nothing of the fuzz's own one).
void check_lookup(netlib::ssl::CCertificateStatusCache& cache) {
    bool answered = false;
    try {
        answered = cache.Lookup(pki().cert, pki().issuer).status == netlib::ssl::kRevokeStatusUnknown;
    } catch (const exc::exc_base_t&) {
    }
    KAVOR_FUZZ_CHECK(answered);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The applier logs what it refuses: the records of each run are dropped, not hoarded.
    fuzz_support::log_text_t::attach().take();
    pki();
    std::shared_ptr<netlib::ssl::ocsp::COcspResponse> response;
    try {
        response = netlib::ssl::ocsp::ParseOcspResponse(data, size);
    } catch (const exc::exc_base_t&) {
        return 0;
    }
    netlib::ssl::CCertificateStatusCache applied;
    try {
        const netlib::ssl::ocsp::COcspResponseApplier applier(response);
        applier.ApplyToCache(applied);
        (void)applier.FindCertStatus(pki().cert, pki().issuer);
    } catch (const exc::exc_base_t&) {
    }
    check_lookup(applied);

    netlib::ssl::CCertificateStatusCache stored;
    try {
        const auto basic = response->GetBasicResponse();
        for (int i = 0; basic && i < basic->GetCount(); ++i) {
            netlib::ssl::SCertificateStatus status(netlib::ssl::kRevokeStatusGood);
            status.thisUpdate = 1;
            try {
                stored.Insert(basic->GetSingle(i)->GetCertId(), status);
            } catch (const exc::exc_base_t&) {
            }
        }
    } catch (const exc::exc_base_t&) {
    }
    check_lookup(stored);
    return 0;
}
