#include "CommonLib/crypto/openssl/openssl_exc.h"

#include <boost/make_shared.hpp>

namespace crypto {
namespace openssl {

COpenSslExc::COpenSslExc(const std::string& text) : exc::runtime_exc_t(text) {}

COpenSslExc::~COpenSslExc() = default;

boost::shared_ptr<exc::exc_base_t> COpenSslExc::clone() const {
    return boost::make_shared<COpenSslExc>(*this);
}

void COpenSslExc::raise() const {
    throw COpenSslExc(*this);
}

}  // namespace openssl
}  // namespace crypto
