// What the key, key set and cipher tests share: byte texts as secure arrays and back,
// little-endian words, ids from a first byte, and AES key sets made from given bytes.
//
//   const auto set = test_support::AesKeySet(test_support::CountingBytes(32, 0),
//   test_support::CountingBytes(16, 0xa0)); test_support::LeWord(16) + test_support::IdBytes(0)   // an id
//   record
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/aes_key_iv_blob.h"
#include "CommonLib/crypto/openssl/key.h"
#include "CommonLib/crypto/openssl/key_set.h"
#include "CommonLib/crypto/openssl/key_set_id.h"
#include "CommonLib/crypto/openssl/secure_array.h"
#include "CommonLib/streams/array.h"

namespace test_support {

inline crypto::secure_array_t SecureOf(const std::string& bytes) {
    return crypto::secure_array_t(bytes.begin(), bytes.end());
}

inline boost::shared_ptr<crypto::secure_array_t> SharedSecureOf(const std::string& bytes) {
    return boost::make_shared<crypto::secure_array_t>(bytes.begin(), bytes.end());
}

template <typename Array>
std::string TextOf(const Array& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// `count` bytes first, first + 1, ... (wrapping).
inline std::string CountingBytes(size_t count, unsigned first) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<char>((first + i) & 0xff);
    }
    return bytes;
}

// The four little-endian bytes of `value`.
inline std::string LeWord(uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
    return bytes;
}

// Lower-case hex, two digits per byte.
inline std::string LowerHex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += kDigits[c >> 4];
        text += kDigits[c & 0x0f];
    }
    return text;
}

// The id of 16 counting bytes from `first`, and its bytes.
inline std::string IdBytes(unsigned first) {
    return CountingBytes(crypto::CKeySetId::kSize, first);
}
inline boost::shared_ptr<crypto::CKeySetId> IdFrom(unsigned first) {
    const std::string bytes = IdBytes(first);
    return crypto::CKeySetId::MakeShared(cnt::array_t<char>(bytes.begin(), bytes.end()));
}

// The bytes of an enAESIVKey key over `key` and `iv`.
inline std::string AesBlobOf(const std::string& key, const std::string& iv) {
    return TextOf(*crypto::CAesKeyIVBlob(SharedSecureOf(key), SharedSecureOf(iv)).Serialize());
}

inline boost::shared_ptr<crypto::CKey> KeyOf(int type, const std::string& bytes) {
    return boost::make_shared<crypto::CKey>(type, SecureOf(bytes));
}

// A key set of algorithm 0 whose only key is an enAESIVKey over `key` and `iv`.
inline boost::shared_ptr<crypto::CKeySet> AesKeySet(const std::string& key, const std::string& iv,
                                                    int role = crypto::kRoleSession, unsigned id_first = 0) {
    return boost::make_shared<crypto::CKeySet>(
        IdFrom(id_first), crypto::kAlgorithmAes256Cbc, L"test", role,
        crypto::CKeySet::key_list_t{KeyOf(crypto::enAESIVKey, AesBlobOf(key, iv))},
        crypto::CKeySet::repair_list_t(), FILETIME());
}

}  // namespace test_support
