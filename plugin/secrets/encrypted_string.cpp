#include "plugin/secrets/encrypted_string.h"

#include <exception>
#include <utility>

#include "NetLib/netlib/plugin_common_section.h"
#include "plugin/secrets/password_decrypt_exc.h"

namespace plug_common {

namespace {

CEncryptedString::encryptor_ptr_t OrProcessWide(CEncryptedString::encryptor_ptr_t encryptor) {
    return encryptor ? std::move(encryptor) : CPluginMachineKeyDataEncryptor::Instance();
}

}  // namespace

CEncryptedString::CEncryptedString() : CEncryptedString(std::string(), std::string(), nullptr) {}

CEncryptedString::CEncryptedString(std::string encrypted, boost::optional<std::string> plain,
                                   encryptor_ptr_t encryptor)
    : encrypted_(std::move(encrypted)), plain_(std::move(plain)), encryptor_(std::move(encryptor)) {}

CEncryptedString CEncryptedString::FromEncrypted(const std::string& encrypted, encryptor_ptr_t encryptor) {
    return CEncryptedString(encrypted, boost::none, std::move(encryptor));
}

CEncryptedString CEncryptedString::FromPlain(const std::string& plain, encryptor_ptr_t encryptor) {
    encryptor = OrProcessWide(std::move(encryptor));
    std::string encrypted = encryptor->Encrypt(plain);
    return CEncryptedString(std::move(encrypted), plain, std::move(encryptor));
}

std::string CEncryptedString::Decrypt() {
    if (plain_) {
        return *plain_;
    }
    if (!encryptor_) {
        encryptor_ = OrProcessWide(nullptr);
    }
    std::string plain;
    if (!encryptor_->TryDecrypt(encrypted_, plain)) {
        throw exceptions::CPasswordDecryptExc();
    }
    plain_ = plain;
    return plain;
}

std::string CEncryptedString::GetPlainText() {
    try {
        return Decrypt();
    } catch (const std::exception& e) {
        plugin_common_section().error_exception(e);
    }
    return std::string();
}

}  // namespace plug_common
