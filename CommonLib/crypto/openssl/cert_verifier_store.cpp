#include "CommonLib/crypto/openssl/cert_verifier_store.h"

namespace crypto {
namespace openssl {

void CCertVerifierStore::SetStatus(const boost::shared_ptr<CCertId>& id, int status) {
    statuses_[id] = status;
}

int CCertVerifierStore::GetStatus(const boost::shared_ptr<CCertId>& id) {
    const auto found = statuses_.find(id);
    return found != statuses_.end() ? found->second : 0;
}

}  // namespace openssl
}  // namespace crypto
