// crypto::openssl::COpenSslExc: an OpenSSL failure of the provider set-up, the memory BIO, the
// digest, cipher and RSA code. Its one message line holds the caller's message and the whole
// OpenSSL error queue of the thread, "'<message>' (<queue text>)"; only
// COpenSslModule::ThrowOpenSslError builds it (openssl_module.h), and the queue is empty
// afterwards:
//
//   module->CheckResult(EVP_DigestInit_ex(ctx, md, nullptr), "Can't init MD5 context.");
//
// An exc::runtime_exc_t (code 0) that keeps its class and code through clone and raise; its
// byte form is exc::runtime_exc_t's.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/runtime_exc.h"

namespace crypto {
namespace openssl {

class COpenSslExc : public exc::runtime_exc_t {
public:
    // One message line, the complete text; code 0.
    explicit COpenSslExc(const std::string& text);
    COpenSslExc(const COpenSslExc&) = default;
    COpenSslExc& operator=(const COpenSslExc&) = default;
    ~COpenSslExc() override;

    boost::shared_ptr<exc::exc_base_t> clone() const override;
    [[noreturn]] void raise() const override;
};

}  // namespace openssl
}  // namespace crypto
