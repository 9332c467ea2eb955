#include "network/machine_bound_key.h"

#include <exception>
#include <mutex>

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/Utility/evp_digests.h"
#include "CommonLib/crypto/openssl/key_set.h"
#include "CommonLib/crypto/openssl/openssl_module.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/secure_zero.h"
#include "CommonLib/threads/machine_specific_data.h"

namespace {

constexpr uint8_t kMachineKeyDerivation = 0;  // PBKDF2 with HMAC-SHA-1, 10000 rounds

// Kept in pieces so that the salt does not stand in the binary's strings as one run of bytes.
// Changing it makes every stored secret of every machine unreadable.
crypto::secure_array_t assemble_built_in_salt() {
    static const unsigned char kPieces[4][8] = {
        {0x3e, 0x91, 0x5c, 0x0b, 0xd7, 0x48, 0xa2, 0x6f},
        {0x14, 0xc9, 0x83, 0x7e, 0x2d, 0xf0, 0x56, 0xbb},
        {0x9a, 0x07, 0xe4, 0x61, 0x38, 0xcd, 0x1f, 0x75},
        {0xa8, 0x52, 0x0e, 0xd3, 0x69, 0xb4, 0x27, 0xfc},
    };
    crypto::secure_array_t salt;
    salt.reserve(sizeof kPieces);
    for (const auto& piece : kPieces) {
        salt.insert(salt.end(), reinterpret_cast<const char*>(piece),
                    reinterpret_cast<const char*>(piece) + 8);
    }
    return salt;
}

struct salt_setting_t {
    std::mutex mutex;
    crypto::secure_array_t salt = assemble_built_in_salt();  // guarded by mutex
};

salt_setting_t& salt_setting() {
    static salt_setting_t instance;
    return instance;
}

// The digest's bytes in a secure array; the plain copy the digest came in is wiped.
crypto::secure_array_t take_digest(const crypto::openssl::digest_bytes_t& digest) {
    crypto::secure_array_t password(digest->begin(), digest->end());
    util::secure_zero(digest->data(), digest->size());
    return password;
}

// Bytes [data, data + size) in a new array of type Array.
template <typename Array>
boost::shared_ptr<Array> array_of(const void* data, size_t size) {
    const char* const bytes = static_cast<const char*>(data);
    return size == 0 ? boost::make_shared<Array>() : boost::make_shared<Array>(bytes, bytes + size);
}

void decrypt_into(crypto::ICipherContext& cipher, const void* data, size_t size,
                  std::vector<unsigned char>& out) {
    // The plain text lands in a secure array, wiped when it goes.
    const boost::shared_ptr<crypto::secure_array_t> plain =
        cipher.Decrypt(array_of<crypto::secure_array_t>(data, size));
    out.assign(plain->begin(), plain->end());
}

}  // namespace

crypto::secure_array_t DeriveMachineBoundKey(int key_type, const util::SDevicePaths& paths) {
    try {
        std::string data;
        bool sha256 = false;
        switch (key_type) {
            case 0:
                data = util::get_machine_specific_data(false, paths);
                break;
            case 1:
                data = util::get_machine_specific_data(true, paths);
                break;
            case 2:
                sha256 = true;
                try {
                    data = util::get_rootfs_uuid(paths);
                } catch (const std::exception&) {
                    // A root without a UUID (an overlay, a container): the listing still binds
                    // the key to the machine, and without udev's links the machine identifier
                    // does, so that stored secrets are sealed there too.
                    try {
                        data = util::get_machine_specific_data(true, paths);
                    } catch (const std::exception&) {
                        data = util::get_machine_id(paths);
                    }
                }
                break;
            default:
                throw exc::runtime_exc_t("Wrong key type");
        }
        const crypto::secure_array_t bytes(data.begin(), data.end());
        const auto module = crypto::openssl::COpenSslModule::Instance();
        return take_digest(sha256
                               ? crypto::openssl::CalcSaltedSha256(*module, bytes, crypto::secure_array_t())
                               : crypto::openssl::CalcMd5(*module, bytes));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to get specific data", e);
    }
}

boost::shared_ptr<crypto::ICipherContext> CreateMachineBoundCipher(int key_type,
                                                                   const util::SDevicePaths& paths) {
    boost::shared_ptr<crypto::ICipherContext> cipher =
        crypto::CreateCipherContext(crypto::kAlgorithmAes256Cbc, true);
    const crypto::secure_array_t password = DeriveMachineBoundKey(key_type, paths);
    auto salt = boost::make_shared<crypto::secure_array_t>(MachineKeySalt());
    // The derived set becomes the cipher's own; the returned pointer is not needed.
    cipher->DeriveKeySet(password, std::wstring(), salt, kMachineKeyDerivation);
    return cipher;
}

MachineBoundCipherHolder::MachineBoundCipherHolder(const util::SDevicePaths& device_paths)
    : cipher(CreateMachineBoundCipher(2, device_paths)), paths(device_paths) {}

void MachineBoundEncrypt(const MachineBoundCipherHolder& holder, const void* data, size_t size,
                         std::vector<unsigned char>& out) {
    // The plain text is copied into a secure array, wiped when it goes.
    const boost::shared_ptr<crypto::secure_array_t> sealed =
        holder.cipher->Encrypt(array_of<crypto::secure_array_t>(data, size));
    out.assign(sealed->begin(), sealed->end());
}

void MachineBoundDecrypt(const MachineBoundCipherHolder& holder, const void* data, size_t size,
                         std::vector<unsigned char>& out) {
    decrypt_into(*holder.cipher, data, size, out);
}

void MachineBoundDecryptLegacy(const MachineBoundCipherHolder& holder, const void* data, size_t size,
                               std::vector<unsigned char>& out) {
    try {
        decrypt_into(*CreateMachineBoundCipher(1, holder.paths), data, size, out);
        return;
    } catch (const std::exception&) {
        // Data of key type 0 as a rule; only the last attempt's failure tells the caller anything.
    }
    decrypt_into(*CreateMachineBoundCipher(0, holder.paths), data, size, out);
}

crypto::secure_array_t MachineKeySalt() {
    salt_setting_t& setting = salt_setting();
    std::lock_guard<std::mutex> lock(setting.mutex);
    return setting.salt;
}

void SetMachineKeySalt(const std::string& salt) {
    crypto::secure_array_t bytes =
        salt.empty() ? assemble_built_in_salt() : crypto::secure_array_t(salt.begin(), salt.end());
    salt_setting_t& setting = salt_setting();
    std::lock_guard<std::mutex> lock(setting.mutex);
    setting.salt.swap(bytes);
}

crypto::secure_array_t BuiltInMachineKeySalt() {
    return assemble_built_in_salt();
}
