// crypto::CAesKeyIVBlob: an AES key and its initialisation vector, the content of an enAESIVKey
// key (key.h). Both live in secure arrays, shared with whoever built the blob:
//
//   auto blob = boost::make_shared<crypto::CAesKeyIVBlob>(key, iv);   // not copied
//   boost::shared_ptr<crypto::secure_array_t> bytes = blob->Serialize();
//   auto back = crypto::CAesKeyIVBlob::Deserialize(bytes);
//
// Byte layout, little-endian, a packed 26-byte header then the bytes:
//   0  u16 reserved (written 0, ignored)     18  u32 key length
//   2  16 reserved bytes (written 0, ignored)    22  u32 IV length
//   26 key bytes, then IV bytes; anything after the IV is ignored.
// The lengths are whatever the creator gives; the AES cipher context decides them.
//
// Not changed after construction; shared read-only between threads (no lock).
#pragma once

#include <cstddef>
#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/secure_array.h"

namespace crypto {

class CAesKeyIVBlob {
public:
    // The header's size in bytes.
    static constexpr size_t kHeaderSize = 26;

    // Holds both arrays (shared, not copied); either may be empty.
    CAesKeyIVBlob(boost::shared_ptr<secure_array_t> key, boost::shared_ptr<secure_array_t> iv);

    // The first key / IV byte; null when there is no array or it is empty.
    const unsigned char* GetKeyData() const;
    const unsigned char* GetIvData() const;
    // The byte counts (0 without an array).
    size_t GetKeySize() const;
    size_t GetIvSize() const;

    // The layout above in a new secure array.
    boost::shared_ptr<secure_array_t> Serialize() const;
    // Parses the layout. A blob shorter than the header, or one stating a key or IV longer than
    // the bytes after it, raises the read_exact error ("Failed to retrieve value from the binary
    // stream: received less bytes (%1) than expected (%2).") before any array of the stated
    // length is made; every failure gets the trace line "Failed to deserialize AES key/IV blob,
    // specified data size: '%1'." (%1 the blob's byte count).
    static boost::shared_ptr<CAesKeyIVBlob> Deserialize(const boost::shared_ptr<secure_array_t>& blob);

private:
    boost::shared_ptr<secure_array_t> key_;
    boost::shared_ptr<secure_array_t> iv_;
};

}  // namespace crypto
