// crypto::openssl::CSslVerifyExc: an X.509 verification error with the depth and subject of the
// certificate it belongs to, and the list of verification errors a verifier may tolerate:
//
//   const auto tolerated = MakeToleratedVerifyErrors({true, false, false});   // {0, 2, 19, 18}
//   if (X509_verify_cert(context) != 1) {
//       const CSslVerifyExc error(context);
//       if (IsVerifyErrorNotTolerated(tolerated, error)) throw error;
//   }
//
// The message line is the library's text for the error with a capital first letter
// ("Certificate has expired"). clone and raise keep the class and the three members; the byte
// form is exc::exc_base_t's, without them.
#pragma once

#include <string>
#include <vector>

#include <openssl/x509.h>

#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/exc_base.h"

namespace crypto {
namespace openssl {

class CSslVerifyExc : public exc::exc_base_t {
public:
    // Error 0 at depth 0, no subject.
    CSslVerifyExc();
    CSslVerifyExc(int error, int depth, const std::string& subject);
    // The store context's error, error depth and the one-line subject of its current
    // certificate (empty without one).
    explicit CSslVerifyExc(X509_STORE_CTX* context);
    CSslVerifyExc(const CSslVerifyExc&) = default;
    CSslVerifyExc& operator=(const CSslVerifyExc&) = default;
    ~CSslVerifyExc() override;

    boost::shared_ptr<exc::exc_base_t> clone() const override;
    [[noreturn]] void raise() const override;

    int GetError() const { return error_; }
    int GetDepth() const { return depth_; }
    std::string GetSubject() const { return subject_; }

private:
    int error_ = 0;
    int depth_ = 0;
    std::string subject_;
};

// X509_verify_cert_error_string with its first character in upper case.
std::string VerifyErrorToText(int error);

struct SVerifyErrorTolerance {
    bool requireLocalIssuer = false;
    bool allowExpired = false;
    bool allowHostnameMismatch = false;
};

// Always X509_V_OK, unable to get issuer, self-signed in chain, depth-zero self-signed; then
// unable to get issuer locally unless requireLocalIssuer, has expired with allowExpired, host
// name mismatch with allowHostnameMismatch.
std::vector<int> MakeToleratedVerifyErrors(const SVerifyErrorTolerance& tolerance);
bool IsVerifyErrorTolerated(const std::vector<int>& tolerated, const CSslVerifyExc& error);
bool IsVerifyErrorNotTolerated(const std::vector<int>& tolerated, const CSslVerifyExc& error);

}  // namespace openssl
}  // namespace crypto
