// The recovery token of the plug-in configuration ("recoveryToken" of "BackupForRestoreParams"),
// handed out only to a server whose certificate passes the configured fingerprint pin:
//
//   auto accessor = boost::make_shared<plug_common::CConfigRecoveryTokenAccessor>(
//       fingerprint, plug_common::CEncryptedString::FromEncrypted(stored));
//   const std::string token = accessor->GetRecoveryToken(server_certificate);
//
// The token is never decrypted for a server that fails the pin.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "plugin/secrets/encrypted_string.h"

namespace plug_common {

class IRecoveryTokenAccessor {
public:
    virtual ~IRecoveryTokenAccessor() = default;
    virtual std::string GetRecoveryToken(const boost::shared_ptr<crypto::openssl::CX509>& certificate) = 0;
};

class CConfigRecoveryTokenAccessor : public IRecoveryTokenAccessor {
public:
    CConfigRecoveryTokenAccessor(std::string expectedFingerprint, CEncryptedString recoveryToken);

    // Validates `certificate` with CConfigFingerprintValidator, then decrypts the token. Either
    // failure (CFingerprintMismatchedException, exceptions::CPasswordDecryptExc) keeps its class
    // and gets the trace "Failed to get recovery token from config.". Not thread-safe: the first
    // decryption keeps the plain token.
    std::string GetRecoveryToken(const boost::shared_ptr<crypto::openssl::CX509>& certificate) override;

private:
    const std::string expectedFingerprint_;
    CEncryptedString recoveryToken_;
};

}  // namespace plug_common
