#include "plugin/fingerprint_validator.h"

#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/not_impl_exc.h"
#include "CommonLib/text/string_ops.h"

namespace plug_common {

CFingerprintMismatchedException::CFingerprintMismatchedException(const std::string& expectedFingerprint)
    : exc::exc_base_t(format_message("Unknown Kavor Hqs server fingerprint [%1]", expectedFingerprint)) {}

CFingerprintMismatchedException::~CFingerprintMismatchedException() = default;

boost::shared_ptr<exc::exc_base_t> CFingerprintMismatchedException::clone() const {
    return boost::make_shared<CFingerprintMismatchedException>(*this);
}

void CFingerprintMismatchedException::raise() const {
    throw CFingerprintMismatchedException(*this);
}

CConfigFingerprintValidator::CConfigFingerprintValidator(std::string expectedFingerprint)
    : expectedFingerprint_(std::move(expectedFingerprint)) {}

void CConfigFingerprintValidator::Validate(const boost::shared_ptr<crypto::openssl::CX509>& certificate) {
    // An empty fingerprint never matches: a thumbprint is never empty.
    if (util::str_equal_nocase(certificate->GetSha1Thumbprint(), expectedFingerprint_) ||
        util::str_equal_nocase(certificate->GetSha256Thumbprint(), expectedFingerprint_)) {
        return;
    }
    throw CFingerprintMismatchedException(expectedFingerprint_);
}

CConfigFingerprintValidatorWithStoring::CConfigFingerprintValidatorWithStoring(
    std::string expectedFingerprint)
    : expectedFingerprint_(std::move(expectedFingerprint)) {}

void CConfigFingerprintValidatorWithStoring::Validate(
    const boost::shared_ptr<crypto::openssl::CX509>& certificate) {
    if (expectedFingerprint_.empty()) {
        // Storing the first server's fingerprint needs the plug-in configuration model.
        throw exc::CNotImplExc("CConfigFingerprintValidatorWithStoring", "StoreFingerprint");
    }
    CConfigFingerprintValidator(expectedFingerprint_).Validate(certificate);
}

}  // namespace plug_common
