#include "CommonLib/crypto/openssl/cert_verifyer.h"

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/errors/runtime_exc.h"

namespace crypto {
namespace openssl {

void CCertCrawler::Verify(X509_STORE_CTX* context) {
    X509* peer = X509_STORE_CTX_get0_cert(context);
    if (peer == nullptr) {
        throw exc::runtime_exc_t("CCertCrawler: Host didn't send cert");
    }
    certificate_ = CX509::CreateFromX509(peer);
}

boost::shared_ptr<CX509> CCertCrawler::GetCertificate() const {
    if (!certificate_) {
        throw exc::runtime_exc_t("CCertCrawler: Cert wasn't crawled");
    }
    return certificate_;
}

}  // namespace openssl
}  // namespace crypto
