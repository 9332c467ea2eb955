// What a connection to the central backup server authenticates with, in the forms the plug-in
// configuration supplies:
//
//   plug_common::CAuthenticationContext        a client certificate and its private key (PEM bytes)
//   plug_common::SStoredAuthenticationContext  the same pair as stored texts: Base64 of the bytes,
//                                              protected with the machine key (CEncryptedString)
//   plug_common::CHqsBackupRecoveryAuthData    a restore's material: a recovery-token accessor,
//                                              or a user, a domain and a password
//
//   auto context = boost::make_shared<plug_common::CAuthenticationContext>(storedCert, storedKey);
//   const auto pem = context->GetCertificate();   // the bytes that were stored
//
// The records are filled once when the configuration loads and only read afterwards: no lock.
// The key bytes are never logged.
#pragma once

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "plugin/config/recovery_token_accessor.h"
#include "plugin/secrets/encrypted_string.h"

namespace crypto {
namespace openssl {
class CX509;
}  // namespace openssl
}  // namespace crypto

namespace plug_common {

class CAuthenticationContext {
public:
    using bytes_ptr_t = boost::shared_ptr<std::vector<unsigned char>>;

    // Keeps the two shared vectors.
    CAuthenticationContext(bytes_ptr_t certificate, bytes_ptr_t privateKey);
    // Decodes each stored text (machine-key decryption, then Base64), the certificate first.
    // A text that cannot be decrypted raises exceptions::CPasswordDecryptExc and no object is
    // made; a decrypted text that is no clean Base64 gives the bytes before its first bad
    // character (the certificate or key parser reports the damage later). `encryptor`: the
    // process-wide machine-key encryptor by default.
    CAuthenticationContext(const std::string& storedCertificate, const std::string& storedPrivateKey,
                           const CEncryptedString::encryptor_ptr_t& encryptor = nullptr);

    const bytes_ptr_t& GetCertificate() const { return certificate_; }
    const bytes_ptr_t& GetPrivateKey() const { return privateKey_; }

    // A new, empty shared byte vector.
    static bytes_ptr_t MakeByteVector();

private:
    bytes_ptr_t certificate_;
    bytes_ptr_t privateKey_;
};

struct SStoredAuthenticationContext {
    SStoredAuthenticationContext(std::string certificate, std::string privateKey)
        : certificate_(std::move(certificate)), privateKey_(std::move(privateKey)) {}

    const std::string& GetCertificate() const { return certificate_; }
    const std::string& GetPrivateKey() const { return privateKey_; }
    void SetCertificate(const std::string& certificate) { certificate_ = certificate; }
    void SetPrivateKey(const std::string& privateKey) { privateKey_ = privateKey; }

private:
    std::string certificate_;
    std::string privateKey_;
};

class CHqsBackupRecoveryAuthData {
public:
    // The token kind: no user, domain or password.
    explicit CHqsBackupRecoveryAuthData(boost::shared_ptr<IRecoveryTokenAccessor> accessor);
    // The credentials kind, in this argument order; no accessor.
    CHqsBackupRecoveryAuthData(std::string domain, std::string user, CEncryptedString password);

    bool HasTokenAccessor() const { return accessor_ != nullptr; }
    bool HasUser() const { return !user_.empty(); }
    // The accessor's token for `serverCertificate` (the accessor checks the certificate first);
    // its errors pass unchanged. A record without an accessor raises exc::runtime_exc_t
    // "No recovery token accessor is available.".
    std::string GetRecoveryToken(const boost::shared_ptr<crypto::openssl::CX509>& serverCertificate) const;
    std::string GetUser() const { return user_; }
    std::string GetDomain() const { return domain_; }
    CEncryptedString GetPassword() const { return password_; }

private:
    boost::shared_ptr<IRecoveryTokenAccessor> accessor_;
    std::string user_;
    std::string domain_;
    CEncryptedString password_;
};

}  // namespace plug_common
