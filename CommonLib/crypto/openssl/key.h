// crypto::CKey: one typed key of a key set, its bytes held in a secure array of its own (wiped
// when the key goes). An enAESIVKey key holds an AES key/IV blob (aes_key_iv_blob.h), the RSA
// types hold PEM text:
//
//   crypto::CKey key(crypto::enAESIVKey, *blob.Serialize());   // the bytes are copied
//   boost::shared_ptr<crypto::CAesKeyIVBlob> aes = key.GetAesKeyIV();
//
// Binary form (one key record), little-endian: u32 type, u32 length, the key bytes.
//
// A key is not changed after construction and may be shared between threads (no lock). Nothing
// of its bytes is placed in an error text.
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/aes_key_iv_blob.h"
#include "CommonLib/crypto/openssl/secure_array.h"
#include "CommonLib/streams/io_dev_redirector.h"

namespace crypto {

// The key type codes (32-bit signed); other values may be carried and are named by number.
enum EKeyType : int32_t {
    enPrivateKey = 0,    // private key, PEM text
    enPublicKey = 1,     // public key, PEM text
    enAESIVKey = 2,      // AES key/IV blob
    enUnknownKey = 101,  // no content: the type of a key whose bytes are wiped
};

// "enPrivateKey", "enPublicKey", "enAESIVKey", "enUnknownKey"; any other value its decimal text
// ("7").
std::string CKeyTypeToString(int type);

class CKey {
public:
    // A key of `type` with a copy of `bytes` in a new secure array of the same size.
    CKey(int type, const secure_array_t& bytes);
    // Zeroes the used bytes and empties the array before letting go of it (its whole capacity is
    // zeroed again when the last reference goes).
    ~CKey();
    CKey(const CKey&) = delete;
    CKey& operator=(const CKey&) = delete;

    int GetType() const { return type_; }
    // The key bytes, unchanged; valid while the key lives.
    const secure_array_t& GetBlob() const { return *blob_; }
    // Always true: every key, whatever its type, counts as secret.
    bool IsSecret() const { return true; }
    // A new key of the same type with a new copy of the bytes.
    boost::shared_ptr<CKey> Clone() const;
    // True when `other` is a key of the same type with the same bytes; false for an empty pointer.
    bool Equals(const boost::shared_ptr<CKey>& other) const;
    // The bytes read as an AES key/IV blob. A key of another type raises exc::runtime_exc_t
    // "Unexpected key type: '%1'." (%1 CKeyTypeToString of the type); that and the blob's own
    // failures get the trace line "Failed to cast key blob to AES key.".
    boost::shared_ptr<CAesKeyIVBlob> GetAesKeyIV() const;

    // Writes the key record (exact transfers); returns the byte count of the last write, the
    // key's length. A length of 4 GiB or more raises the cast error "Unable to cast value from
    // [m] to [j]. Value: [%3]".
    uint64_t Serialize(io::io_dev_redirector_t& stream) const;
    // Reads one key record: a short field raises the read_exact error ("Failed to retrieve value
    // from the binary stream: received less bytes (%1) than expected (%2)."); the key bytes are
    // taken as they arrive, so a stated length reserves nothing beyond them. Every failure gets
    // the trace line "Failed to de-serialize encryption key from memory stream.".
    static boost::shared_ptr<CKey> Deserialize(io::io_dev_redirector_t& stream);

private:
    int32_t type_;
    boost::shared_ptr<secure_array_t> blob_;  // never empty, private to the key
};

}  // namespace crypto
