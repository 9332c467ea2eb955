// crypto::SCryptoProcessingPolicy: what is to be done to data on a path that can carry
// encrypted data: encrypt it with a named key set, decrypt it, or leave it alone. A small value
// with a text form for logs and a binary form for streams; the runtime key store keeps three.
//
//   const crypto::SCryptoProcessingPolicy encrypt(true, key_set->GetId(), false);
//   encrypt.GetType();    // crypto::enCrypt
//   crypto::SCryptoProcessingPolicy().ToString();
//       // "Policy: 'enNoCryptoProcessing', target keyset ID: 'null'"
//
// Binary form, little-endian u32 words, no header: the type code (0, 1 or 2), the option (1 or
// 0), and for type 2 only the target id record (u32 16, then the 16 bytes).
//
// A value: copies are independent (they share the immutable id). No lock.
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/key_set_id.h"
#include "CommonLib/streams/io_dev.h"
#include "CommonLib/streams/io_dev_redirector.h"

namespace crypto {

// The policy type, derived from the fields and never stored apart from them.
enum ECryptoPolicyType : uint32_t {
    enNoCryptoProcessing = 0,  // processing off, whatever the id
    enDecrypt = 1,             // processing on, no target id
    enCrypt = 2,               // processing on, encrypt with the target id
};

// "enNoCryptoProcessing", "enDecrypt", "enCrypt"; any other code its decimal text.
std::string CryptoPolicyTypeToString(uint32_t type);

struct SCryptoProcessingPolicy {
    // The empty policy: both flags false, no id.
    SCryptoProcessingPolicy() = default;
    SCryptoProcessingPolicy(bool processing_on, boost::shared_ptr<CKeySetId> target_key_set_id,
                            bool option_on);

    ECryptoPolicyType GetType() const;
    bool IsProcessing() const { return processing; }
    bool GetOption() const { return option; }
    // The target id, possibly empty.
    boost::shared_ptr<CKeySetId> GetTargetKeySetId() const { return targetKeySetId; }
    // The target id; without one exc::runtime_exc_t "Encryption key is not specified for crypto
    // processing policy (type:'%1')." (%1 the type's name).
    boost::shared_ptr<CKeySetId> GetEncryptionKeySetId() const;
    // "Policy: '%1', target keyset ID: '%2'": the type's name and the id's text, or "null".
    std::string ToString() const;

    // Writes the binary form (exact transfers: "Failed to write value to the binary stream:
    // written less bytes (%1) than expected (%2).").
    void Serialize(io::io_dev_redirector_t& stream) const;
    // The same over a plain byte device, through a binary stream over it.
    void Serialize(io::IWriteOnlyDev& dev) const;
    // Reads the binary form: type 0 no processing, 1 decrypt, any other code encrypt with the id
    // record that follows; an option word other than 0 is true. A short field raises the
    // read_exact error ("Failed to retrieve value from the binary stream: received less bytes
    // (%1) than expected (%2)."); every failure gets the trace line "Failed to deserialize crypto
    // policy.".
    static SCryptoProcessingPolicy Deserialize(io::io_dev_redirector_t& stream);
    static SCryptoProcessingPolicy Deserialize(io::IReadOnlyDev& dev);

    // Carried with the policy and written into its binary form; its meaning is the user's.
    bool option = false;
    // Whether crypto processing is on.
    bool processing = false;
    // The key set to encrypt with; may be empty.
    boost::shared_ptr<CKeySetId> targetKeySetId;
};

}  // namespace crypto
