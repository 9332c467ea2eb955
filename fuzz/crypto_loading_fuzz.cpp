// Certificates, keys and PKCS#12 containers as the certificate store, the TLS settings and the
// backup-server connection load them from files and peers. The first byte chooses the loader
// for the rest (DER or PEM certificate, PEM private key with or without a password, PKCS#12
// container with a password, the Base64 PEM set of a TLS identity). Each input is refused with
// the library's error or loaded; what was loaded answers the questions the system asks of it
// (names, serial, thumbprints, CRL distribution points, OCSP addresses) with an answer or the
// library's error, and converts back to a form that loads to the same object.
#include <cstdint>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/evp_key.h"
#include "CommonLib/crypto/openssl/key_pem.h"
#include "CommonLib/crypto/openssl/pkcs12.h"
#include "CommonLib/crypto/openssl/ssl_pem_set.h"
#include "CommonLib/errors/exc_base.h"
#include "fuzz/support/fuzz_support.h"

namespace {

using crypto::openssl::CX509;

// Every question the system asks of a loaded certificate; its DER form loads to the same DER.
void check_certificate(const boost::shared_ptr<CX509>& cert) {
    const std::vector<unsigned char> der = cert->ToDer();
    KAVOR_FUZZ_CHECK(CX509::CreateFromDer(der)->ToDer() == der);
    KAVOR_FUZZ_CHECK(CX509::CreateFromPem(cert->ToPem())->ToDer() == der);
    KAVOR_FUZZ_CHECK(cert->GetSha1Thumbprint().size() == 40);
    KAVOR_FUZZ_CHECK(cert->GetSha256Thumbprint().size() == 64);
    const auto ask = [](const auto& question) {
        try {
            question();
        } catch (const exc::exc_base_t&) {
        }
    };
    ask([&] { cert->GetSubjectName(); });
    ask([&] { cert->GetIssuerName(); });
    ask([&] { cert->GetSerialNumber(); });
    ask([&] { cert->GetVersion(); });
    ask([&] { cert->IsSelfIssued(); });
    ask([&] { cert->GetCrlDistributionPoints(); });
    ask([&] { cert->GetOcspUrls(); });
    ask([&] { cert->VerifySignature(cert->GetPublicKey()); });
}

void load_der_certificate(const std::string& bytes) {
    boost::shared_ptr<CX509> cert;
    try {
        cert = CX509::CreateFromDer(std::vector<unsigned char>(bytes.begin(), bytes.end()));
    } catch (const exc::exc_base_t&) {
        return;
    }
    check_certificate(cert);
}

void load_pem_certificate(const std::string& text) {
    boost::shared_ptr<CX509> cert;
    try {
        cert = CX509::CreateFromPem(text);
    } catch (const exc::exc_base_t&) {
        return;
    }
    KAVOR_FUZZ_CHECK(cert || text.empty());
    if (cert) {
        check_certificate(cert);
    }
}

void load_private_key(const boost::optional<std::string>& password, const std::string& text) {
    boost::shared_ptr<crypto::openssl::CEvpPrivateKey> key;
    try {
        key = crypto::openssl::PrivateKeyFromPem(text, password);
    } catch (const exc::exc_base_t&) {
        return;
    }
    const std::string pem = crypto::openssl::PrivateKeyToPem(key, boost::none);
    KAVOR_FUZZ_CHECK(crypto::openssl::PrivateKeyToPem(crypto::openssl::PrivateKeyFromPem(pem, boost::none),
                                                      boost::none) == pem);
}

void load_pkcs12(const std::string& password, const std::string& bytes) {
    boost::shared_ptr<crypto::openssl::CPkcs12> bundle;
    try {
        bundle = crypto::openssl::CPkcs12::FromDerBytes(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                        bytes.size(), password);
    } catch (const exc::exc_base_t&) {
        return;
    }
    KAVOR_FUZZ_CHECK(bundle->GetCertificate() && bundle->GetPrivateKey());
    check_certificate(bundle->GetCertificate());
    // As the store writes it: no password, the certificate and key unchanged.
    const crypto::openssl::CPkcs12 copy(bundle->GetCertificate(), bundle->GetPrivateKey());
    const auto again = crypto::openssl::CPkcs12::FromDer(copy.ToDer(), "");
    KAVOR_FUZZ_CHECK(again->GetCertificate()->ToDer() == bundle->GetCertificate()->ToDer());
    KAVOR_FUZZ_CHECK(crypto::openssl::PrivateKeyToPem(again->GetPrivateKey(), boost::none) ==
                     crypto::openssl::PrivateKeyToPem(bundle->GetPrivateKey(), boost::none));
}

void load_pem_set(const std::string& text) {
    boost::shared_ptr<crypto::CSslPemSet> set;
    try {
        set = crypto::CSslPemSet::FromBase64(text);
    } catch (const exc::exc_base_t&) {
        return;
    }
    KAVOR_FUZZ_CHECK(crypto::CSslPemSet::FromBase64(set->ToBase64())->GetPem() == set->GetPem());
    try {
        KAVOR_FUZZ_CHECK(set->GetId().size() == 40);
    } catch (const exc::exc_base_t&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::input_t in(data, size);
    switch (in.byte() % 6) {
        case 0:
            load_der_certificate(in.rest());
            break;
        case 1:
            load_pem_certificate(in.rest());
            break;
        case 2:
            load_private_key(boost::none, in.rest());
            break;
        case 3: {
            const std::string password = in.piece();
            load_private_key(password, in.rest());
            break;
        }
        case 4: {
            const std::string password = in.piece();
            load_pkcs12(password, in.rest());
            break;
        }
        default:
            load_pem_set(in.rest());
            break;
    }
    return 0;
}
