#include "plugin/secrets/plugin_data_encryptor.h"

#include <exception>
#include <vector>

#include <openssl/crypto.h>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/base64.h"
#include "NetLib/netlib/plugin_common_section.h"
#include "network/machine_bound_key.h"

namespace plug_common {

namespace {

// Plain bytes of a secret are wiped before their memory goes back.
struct wiped_bytes_t {
    std::vector<unsigned char> bytes;
    ~wiped_bytes_t() {
        if (!bytes.empty()) {
            OPENSSL_cleanse(bytes.data(), bytes.size());
        }
    }
};

}  // namespace

boost::shared_ptr<CPluginMachineKeyDataEncryptor> CPluginMachineKeyDataEncryptor::Instance() {
    // Thread-safe one-time initialisation; lives until the process ends.
    static const boost::shared_ptr<CPluginMachineKeyDataEncryptor> instance =
        boost::make_shared<CPluginMachineKeyDataEncryptor>();
    return instance;
}

CPluginMachineKeyDataEncryptor::CPluginMachineKeyDataEncryptor(const util::SDevicePaths& paths)
    : paths_(paths) {}

std::string CPluginMachineKeyDataEncryptor::Encrypt(const std::string& plain) const {
    if (plain.empty()) {
        return std::string();
    }
    const MachineBoundCipherHolder holder(paths_);
    std::vector<unsigned char> sealed;
    MachineBoundEncrypt(holder, plain.data(), plain.size(), sealed);
    if (sealed.empty()) {
        throw exc::runtime_exc_t("Failed to encrypt data.");
    }
    std::string text = util::base64_encode(reinterpret_cast<const char*>(sealed.data()), sealed.size());
    if (text.empty()) {
        throw exc::runtime_exc_t("Failed to encrypt password.");
    }
    return text;
}

std::string CPluginMachineKeyDataEncryptor::DecryptWith(const std::string& stored, bool legacy) const {
    if (stored.empty()) {
        return std::string();
    }
    std::vector<unsigned char> sealed;
    util::base64_decode(stored.data(), stored.size(), sealed);
    if (sealed.empty()) {
        throw exc::runtime_exc_t("Failed to decrypt data: unable to decode base64 part.");
    }
    const MachineBoundCipherHolder holder(paths_);
    wiped_bytes_t plain;
    if (legacy) {
        MachineBoundDecryptLegacy(holder, sealed.data(), sealed.size(), plain.bytes);
    } else {
        MachineBoundDecrypt(holder, sealed.data(), sealed.size(), plain.bytes);
    }
    if (plain.bytes.empty()) {
        throw exc::runtime_exc_t("Unable to decrypt empty data buffer.");
    }
    return std::string(plain.bytes.begin(), plain.bytes.end());
}

std::string CPluginMachineKeyDataEncryptor::Decrypt(const std::string& stored) const {
    return DecryptWith(stored, false);
}

bool CPluginMachineKeyDataEncryptor::TryDecrypt(const std::string& stored, std::string& out) const {
    out.clear();
    try {
        out = DecryptWith(stored, false);
        return true;
    } catch (const std::exception& e) {
        plugin_common_section().error_with_exception("Failed to decrypt data.", e);
    }
    return false;
}

bool CPluginMachineKeyDataEncryptor::TryDecryptNonFipsPassword(const std::string& stored,
                                                               std::string& out) const {
    out.clear();
    try {
        out = DecryptWith(stored, true);
        return true;
    } catch (const std::exception& e) {
        plugin_common_section().error_with_exception("Failed to decrypt non-FIPS compliant password", e);
    }
    return false;
}

}  // namespace plug_common
