#include "CommonLib/crypto/openssl/ssl_pem_set.h"

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/base64_conversion.h"

namespace crypto {

namespace {
const char kNotValid[] = "Failed to get TLS PemSet from base64: base64 string is not valid";
}  // namespace

boost::shared_ptr<CSslPemSet> CSslPemSet::FromBase64(const std::string& text) {
    if (text.empty()) {
        throw exc::runtime_exc_t("Failed to get TLS PemSet from base64: base64 string is empty");
    }
    std::string pem = util::from_base64(text);
    if (pem.empty()) {
        throw exc::runtime_exc_t(kNotValid);
    }
    return boost::make_shared<CSslPemSet>(std::move(pem));
}

boost::shared_ptr<CSslPemSet> CSslPemSet::FromPem(const std::string& pem) {
    if (pem.empty()) {
        throw exc::runtime_exc_t(kNotValid);
    }
    return boost::make_shared<CSslPemSet>(pem);
}

std::string CSslPemSet::ToBase64() const {
    return util::to_base64(pem_);
}

std::string CSslPemSet::GetId() const {
    const auto cert = openssl::CX509::CreateFromPem(pem_);
    if (!cert) {
        // CreateFromPem gives an empty pointer only for an empty text.
        throw exc::runtime_exc_t(kNotValid);
    }
    return cert->GetSha1Thumbprint();
}

}  // namespace crypto
