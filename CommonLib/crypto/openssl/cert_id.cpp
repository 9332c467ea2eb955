#include "CommonLib/crypto/openssl/cert_id.h"

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/ssl_exc.h"

namespace crypto {
namespace openssl {

CCertId::~CCertId() {
    if (id_ != nullptr) {
        OCSP_CERTID_free(id_);
    }
}

OCSP_CERTID* CCertId::Release() noexcept {
    OCSP_CERTID* id = id_;
    id_ = nullptr;
    return id;
}

void CCertId::Duplicate(CCertId& target, OCSP_CERTID* id) {
    OCSP_CERTID* copy = OCSP_CERTID_dup(id);
    if (copy == nullptr) {
        throw CSslExc("Failed to duplicate certificate id");
    }
    if (target.id_ != nullptr) {
        OCSP_CERTID_free(target.id_);
    }
    target.id_ = copy;
}

bool CCertId::Equals(const OCSP_CERTID* a, const OCSP_CERTID* b) {
    return OCSP_id_cmp(a, b) == 0;
}

bool CCertId::NotEquals(const OCSP_CERTID* a, const OCSP_CERTID* b) {
    return OCSP_id_cmp(a, b) != 0;
}

bool CCertId::IsLess(const OCSP_CERTID* a, const OCSP_CERTID* b) {
    return OCSP_id_cmp(a, b) < 0;
}

bool CCertId::Less(const boost::shared_ptr<CCertId>& a, const boost::shared_ptr<CCertId>& b) {
    return IsLess(a->Get(), b->Get());
}

boost::shared_ptr<CCertId> CreateCertIdCopy(OCSP_CERTID* id) {
    const auto holder = boost::make_shared<CCertId>();
    CCertId::Duplicate(*holder, id);
    return holder;
}

boost::shared_ptr<CCertId> CreateCertId(OCSP_CERTID* id) {
    return boost::make_shared<CCertId>(id);
}

}  // namespace openssl
}  // namespace crypto
