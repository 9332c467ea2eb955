#include "CommonLib/crypto/openssl/ssl_verify_exc.h"

#include <algorithm>
#include <cctype>

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"

namespace crypto {
namespace openssl {

std::string VerifyErrorToText(int error) {
    const char* text = X509_verify_cert_error_string(error);
    std::string result = text != nullptr ? text : "";
    if (!result.empty()) {
        result[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(result[0])));
    }
    return result;
}

CSslVerifyExc::CSslVerifyExc() : CSslVerifyExc(X509_V_OK, 0, std::string()) {}

CSslVerifyExc::CSslVerifyExc(int error, int depth, const std::string& subject)
    : error_(error), depth_(depth), subject_(subject) {
    add_message(VerifyErrorToText(error));
}

namespace {
std::string CurrentSubject(X509_STORE_CTX* context) {
    X509* current = X509_STORE_CTX_get_current_cert(context);
    return current != nullptr ? CX509::CreateFromX509(current)->GetSubjectName() : std::string();
}
}  // namespace

CSslVerifyExc::CSslVerifyExc(X509_STORE_CTX* context)
    : CSslVerifyExc(X509_STORE_CTX_get_error(context), X509_STORE_CTX_get_error_depth(context),
                    CurrentSubject(context)) {}

CSslVerifyExc::~CSslVerifyExc() = default;

boost::shared_ptr<exc::exc_base_t> CSslVerifyExc::clone() const {
    return boost::make_shared<CSslVerifyExc>(*this);
}

void CSslVerifyExc::raise() const {
    throw CSslVerifyExc(*this);
}

std::vector<int> MakeToleratedVerifyErrors(const SVerifyErrorTolerance& tolerance) {
    std::vector<int> errors = {X509_V_OK, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT,
                               X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT};
    if (!tolerance.requireLocalIssuer) {
        errors.push_back(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
    }
    if (tolerance.allowExpired) {
        errors.push_back(X509_V_ERR_CERT_HAS_EXPIRED);
    }
    if (tolerance.allowHostnameMismatch) {
        errors.push_back(X509_V_ERR_HOSTNAME_MISMATCH);
    }
    return errors;
}

bool IsVerifyErrorNotTolerated(const std::vector<int>& tolerated, const CSslVerifyExc& error) {
    return std::find(tolerated.begin(), tolerated.end(), error.GetError()) == tolerated.end();
}

bool IsVerifyErrorTolerated(const std::vector<int>& tolerated, const CSslVerifyExc& error) {
    return !IsVerifyErrorNotTolerated(tolerated, error);
}

}  // namespace openssl
}  // namespace crypto
