// The machine-bound key: an AES-256-CBC key that is never stored, derived again whenever it is
// needed from identifiers of the machine's disks, so that what it encrypts decrypts on this
// machine only (while those identifiers stay) and under the same machine-key salt. Stored secrets
// are kept with it:
//
//   MachineBoundCipherHolder holder;                       // key type 2
//   std::vector<unsigned char> sealed;
//   MachineBoundEncrypt(holder, secret.data(), secret.size(), sealed);
//   MachineBoundDecrypt(holder, sealed.data(), sealed.size(), plain);
//
// Key types and their machine data (util::get_machine_specific_data, util::get_rootfs_uuid):
//   0: the listing of "/dev/disk/by-uuid/", MD5 (16-byte password);
//   1: the same listing without the optical drives' entries, MD5;
//   2: the root file system's UUID (the type-1 listing when it cannot be found, and the machine
//      identifier "/etc/machine-id" when neither can), SHA-256 (32-byte password).
// The key set is PBKDF2 type 0 (HMAC-SHA-1, 10000 rounds) of the password and the machine-key
// salt, so the same machine data always gives the same key and IV.
//
// What this key does not do: the machine data is readable by every local user, so anyone with a
// shell on the machine and this program's code can derive the key, unless the salt is a secret
// setting (SetMachineKeySalt, fed from a file only the service can read). It guards stored
// secrets against copies taken off the machine, not against local users; files holding its
// ciphertext must be 0600, owned by the service's user.
//
// Nothing is cached: every holder and every legacy decryption derives its key anew (types 0 and 1
// list the directory through a child process), so each costs 10000 PBKDF2 rounds at least. No
// shared state besides the salt setting: holders are used by one thread at a time each, any
// number of them at once.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/cipher_context.h"
#include "CommonLib/crypto/openssl/secure_array.h"
#include "CommonLib/threads/rootfs_uuid.h"

// The password of `key_type` (the digest of its machine data). Another type raises
// exc::runtime_exc_t "Wrong key type"; the machine data's failures (for types 0 and 1: "Unable to
// get specific data: source is empty" and the like) pass on. Every failure gets the trace line
// "Failed to get specific data". `paths` names the device tree (the machine's own by default).
crypto::secure_array_t DeriveMachineBoundKey(int key_type,
                                             const util::SDevicePaths& paths = util::SDevicePaths());

// A new AES-256-CBC cipher with padding whose key set is derived from the password of `key_type`
// and the machine-key salt now in force. Failures of DeriveMachineBoundKey and of the derivation
// ("Failed to generate user AES key.") pass on.
boost::shared_ptr<crypto::ICipherContext> CreateMachineBoundCipher(
    int key_type, const util::SDevicePaths& paths = util::SDevicePaths());

// The cipher of key type 2, made once by the constructor (whose failures pass on), and the
// device tree the legacy decryption derives its keys from.
struct MachineBoundCipherHolder {
    explicit MachineBoundCipherHolder(const util::SDevicePaths& device_paths = util::SDevicePaths());

    boost::shared_ptr<crypto::ICipherContext> cipher;
    util::SDevicePaths paths;
};

// `size` bytes at `data` encrypted with the holder's cipher into `out` (replaced); an empty input
// gives the 16 bytes of one padding block. Cipher failures pass on and leave `out` as it was.
void MachineBoundEncrypt(const MachineBoundCipherHolder& holder, const void* data, size_t size,
                         std::vector<unsigned char>& out);
// The reverse. Data encrypted on another machine, under another key type or another salt fails,
// as a rule in the padding check ("Failed to final AES Decrypt context."), and leaves `out` as it
// was.
void MachineBoundDecrypt(const MachineBoundCipherHolder& holder, const void* data, size_t size,
                         std::vector<unsigned char>& out);
// Decrypts data of the older key types: with a new key type 1 cipher, and when that fails in any
// way with a new key type 0 cipher, whose failure alone is reported. The holder's own cipher is
// not used, so data of key type 2 does not decrypt here.
void MachineBoundDecryptLegacy(const MachineBoundCipherHolder& holder, const void* data, size_t size,
                               std::vector<unsigned char>& out);

// The machine-key salt now in force: the built-in 32 bytes unless SetMachineKeySalt changed it.
crypto::secure_array_t MachineKeySalt();
// Replaces the process's machine-key salt with the bytes of `salt` (an empty text restores the
// built-in one). Meant for start-up, from the service configuration, before ciphers are made on
// other threads; safe to call at any time (guarded), but ciphers already made keep their key.
// Data sealed under one salt opens under the same salt only.
void SetMachineKeySalt(const std::string& salt);
// The built-in salt, assembled at run time.
crypto::secure_array_t BuiltInMachineKeySalt();
