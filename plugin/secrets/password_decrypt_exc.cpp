#include "plugin/secrets/password_decrypt_exc.h"

#include <boost/make_shared.hpp>

namespace plug_common {
namespace exceptions {

CPasswordDecryptExc::CPasswordDecryptExc() : exc::exc_base_t("Failed to decrypt password") {}

CPasswordDecryptExc::~CPasswordDecryptExc() = default;

boost::shared_ptr<exc::exc_base_t> CPasswordDecryptExc::clone() const {
    return boost::make_shared<CPasswordDecryptExc>(*this);
}

void CPasswordDecryptExc::raise() const {
    throw CPasswordDecryptExc(*this);
}

}  // namespace exceptions
}  // namespace plug_common
