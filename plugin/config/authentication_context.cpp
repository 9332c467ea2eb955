#include "plugin/config/authentication_context.h"

#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/base64.h"

namespace plug_common {

namespace {

CAuthenticationContext::bytes_ptr_t decode_stored(const std::string& stored,
                                                  const CEncryptedString::encryptor_ptr_t& encryptor) {
    CEncryptedString holder = CEncryptedString::FromEncrypted(stored, encryptor);
    auto bytes = CAuthenticationContext::MakeByteVector();
    const std::string base64 = holder.Decrypt();
    util::base64_decode(base64.data(), base64.size(), *bytes);
    return bytes;
}

}  // namespace

CAuthenticationContext::CAuthenticationContext(bytes_ptr_t certificate, bytes_ptr_t privateKey)
    : certificate_(std::move(certificate)), privateKey_(std::move(privateKey)) {}

CAuthenticationContext::CAuthenticationContext(const std::string& storedCertificate,
                                               const std::string& storedPrivateKey,
                                               const CEncryptedString::encryptor_ptr_t& encryptor)
    : certificate_(decode_stored(storedCertificate, encryptor)),
      privateKey_(decode_stored(storedPrivateKey, encryptor)) {}

CAuthenticationContext::bytes_ptr_t CAuthenticationContext::MakeByteVector() {
    return boost::make_shared<std::vector<unsigned char>>();
}

CHqsBackupRecoveryAuthData::CHqsBackupRecoveryAuthData(boost::shared_ptr<IRecoveryTokenAccessor> accessor)
    : accessor_(std::move(accessor)) {}

CHqsBackupRecoveryAuthData::CHqsBackupRecoveryAuthData(std::string domain, std::string user,
                                                       CEncryptedString password)
    : user_(std::move(user)), domain_(std::move(domain)), password_(std::move(password)) {}

std::string CHqsBackupRecoveryAuthData::GetRecoveryToken(
    const boost::shared_ptr<crypto::openssl::CX509>& serverCertificate) const {
    if (!accessor_) {
        throw exc::runtime_exc_t("No recovery token accessor is available.");
    }
    return accessor_->GetRecoveryToken(serverCertificate);
}

}  // namespace plug_common
