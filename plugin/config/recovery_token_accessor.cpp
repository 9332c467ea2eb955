#include "plugin/config/recovery_token_accessor.h"

#include <exception>
#include <utility>

#include "CommonLib/errors/rethrow.h"
#include "plugin/config/fingerprint_validator.h"

namespace plug_common {

CConfigRecoveryTokenAccessor::CConfigRecoveryTokenAccessor(std::string expectedFingerprint,
                                                           CEncryptedString recoveryToken)
    : expectedFingerprint_(std::move(expectedFingerprint)), recoveryToken_(std::move(recoveryToken)) {}

std::string CConfigRecoveryTokenAccessor::GetRecoveryToken(
    const boost::shared_ptr<crypto::openssl::CX509>& certificate) {
    try {
        CConfigFingerprintValidator(expectedFingerprint_).Validate(certificate);
        return recoveryToken_.Decrypt();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to get recovery token from config.", e);
    }
}

}  // namespace plug_common
