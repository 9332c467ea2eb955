// plug_common::CEncryptedString: one secret of the plug-in configuration in its stored
// (machine-key encrypted) form, with its plain text once known:
//
//   auto password = plug_common::CEncryptedString::FromEncrypted(stored);   // nothing decrypted
//   const std::string plain = password.Decrypt();       // CPasswordDecryptExc on failure
//   auto fresh = plug_common::CEncryptedString::FromPlain("secret");        // encrypted at once
//   writer.Set("password", fresh.GetEncryptedText());
//
// The plain text, once there, is kept for the object's life; a failed decryption leaves the
// object unchanged. No lock: one object is used by one thread at a time.
#pragma once

#include <string>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include "plugin/secrets/plugin_data_encryptor.h"

namespace plug_common {

class CEncryptedString {
public:
    using encryptor_ptr_t = boost::shared_ptr<const crypter::IPluginDataEncryptor>;

    // An empty secret.
    CEncryptedString();
    // A stored text as read from a configuration file; `encryptor` decrypts it later (the
    // process-wide machine-key encryptor by default).
    static CEncryptedString FromEncrypted(const std::string& encrypted, encryptor_ptr_t encryptor = nullptr);
    // A new secret: kept as plain text and stored as `encryptor`'s Encrypt result, whose
    // exceptions pass on ("Failed to encrypt data.").
    static CEncryptedString FromPlain(const std::string& plain, encryptor_ptr_t encryptor = nullptr);

    // A copy of the stored form, as the configuration writer stores it.
    std::string GetEncryptedText() const { return encrypted_; }
    // The plain text: the one held, else TryDecrypt of the stored form, kept from then on.
    // exceptions::CPasswordDecryptExc "Failed to decrypt password" when that fails.
    std::string Decrypt();
    // Decrypt; a failure is logged as an error on "plugin_common" and gives "".
    std::string GetPlainText();

private:
    CEncryptedString(std::string encrypted, boost::optional<std::string> plain, encryptor_ptr_t encryptor);

    std::string encrypted_;
    boost::optional<std::string> plain_;
    encryptor_ptr_t encryptor_;
};

}  // namespace plug_common
