// The protection of secrets that the plug-in side keeps in its configuration files: their stored
// text is the Base64 (standard alphabet, one line, nothing else) of their encryption under the
// machine-bound key (network/machine_bound_key.h), so a stored value reads back only on the
// machine that wrote it:
//
//   const auto encryptor = plug_common::CPluginMachineKeyDataEncryptor::Instance();
//   const std::string stored = encryptor->Encrypt(password);     // "" for ""
//   std::string plain;
//   if (!encryptor->TryDecrypt(stored, plain)) { ... }             // logged "Failed to decrypt data."
//
// New values are always written with key type 2; TryDecryptNonFipsPassword reads values of the
// older key types 1 and 0. No key is cached: every call derives the machine key again. The
// encryptor keeps no state besides the device tree it reads, so any thread may use it.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/threads/rootfs_uuid.h"

namespace plug_common {
namespace crypter {

class IPluginDataEncryptor {
public:
    virtual ~IPluginDataEncryptor() = default;
    // The stored text of `plain`.
    virtual std::string Encrypt(const std::string& plain) const = 0;
    // The plain text of `stored`; throws on failure.
    virtual std::string Decrypt(const std::string& stored) const = 0;
    // As Decrypt, but a failure is logged and gives false; `out` is emptied first and receives
    // the plain text on success.
    virtual bool TryDecrypt(const std::string& stored, std::string& out) const = 0;
};

}  // namespace crypter

class CPluginMachineKeyDataEncryptor : public crypter::IPluginDataEncryptor {
public:
    // The process-wide encryptor over the machine's own device tree, made on first use.
    static boost::shared_ptr<CPluginMachineKeyDataEncryptor> Instance();

    // `paths`: where the machine-specific data of the key is read (the machine's own by default).
    explicit CPluginMachineKeyDataEncryptor(const util::SDevicePaths& paths = util::SDevicePaths());

    // "" for ""; otherwise the Base64 of the bytes encrypted with key type 2. exc::runtime_exc_t
    // "Failed to encrypt data." when the cipher gives nothing, "Failed to encrypt password." when
    // the encoding does; the key derivation's and the cipher's failures pass on.
    std::string Encrypt(const std::string& plain) const override;
    // "" for ""; a text that decodes to no bytes (one starting with "=" or another character
    // outside the alphabet) raises exc::runtime_exc_t "Failed to decrypt data: unable to decode
    // base64 part.", an empty result "Unable to decrypt empty data buffer."; a text of another
    // machine or key fails in the cipher, whose exception passes on. Line breaks are skipped.
    std::string Decrypt(const std::string& stored) const override;
    // Decrypt; failures logged as the error "Failed to decrypt data." with the exception.
    bool TryDecrypt(const std::string& stored, std::string& out) const override;
    // As TryDecrypt with key type 1, and when that fails in any way key type 0; failures logged
    // as "Failed to decrypt non-FIPS compliant password".
    bool TryDecryptNonFipsPassword(const std::string& stored, std::string& out) const;

private:
    std::string DecryptWith(const std::string& stored, bool legacy) const;

    const util::SDevicePaths paths_;
};

}  // namespace plug_common
