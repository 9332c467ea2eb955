// crypto::ICipherContext and crypto::IStreamCipherContext: symmetric encryption with the
// algorithm and the key and IV of a key set, one call per buffer or as a stream of begin, update
// and final steps. The one implementation is crypto::openssl::COpenSslCipherContext (AES-256-CBC
// over OpenSSL's EVP layer); a caller holding one interface reaches the other by a dynamic cast.
//
//   boost::shared_ptr<crypto::ICipherContext> cipher = crypto::CreateCipherContext(key_set, true);
//   std::vector<char> out(cipher->GetEncryptedSize(n));
//   const int written = cipher->Encrypt(in, n, out.data());
//
//   auto stream = crypto::CreateCipherContext(key_set);   // IStreamCipherContext, padding on
//   stream->BeginDecrypt();
//   size += stream->DecryptUpdate(chunk, chunk_size, out + size);
//   size += stream->DecryptFinal(last, last_size, out + size);
//
// Every buffer call and every begin step starts a fresh CBC chain from the key set's IV, so the
// bytes of one call never depend on an earlier one (the key set traffic format relies on it).
// The output of a buffer call needs GetEncryptedSize(n) bytes, that of a stream step
// GetStreamOutputSize(n).
//
// Failures: exc::runtime_exc_t for what the context finds itself ("EvpCipher is not
// initialized.", "KeySet is not initialized.", "KeySet does not contain AESIVKey entry.", a
// length that is not whole blocks without padding), crypto::openssl::COpenSslExc for OpenSSL's;
// each operation adds its own trace line. A failed operation leaves the context usable. Counts
// that reach OpenSSL as an int and do not fit raise the cast error "Unable to cast value from
// [%1] to [i]. Value: [%3]".
//
// No lock: a context is used by one thread at a time, and the stream steps of a direction do not
// interleave with its buffer calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/alg_info.h"
#include "CommonLib/crypto/openssl/key_set.h"
#include "CommonLib/crypto/openssl/secure_array.h"
#include "CommonLib/streams/array.h"

namespace crypto {

class ICipherContext {
public:
    virtual ~ICipherContext() = default;

    // Encrypts `length` bytes into `out` (GetEncryptedSize(length) bytes of room); returns the
    // count written. Without padding `length` must be whole blocks: "Invalid buffer size '%1'. In
    // the mode without padding size should be a multiple of '%2'". Trace line "Failed to encrypt
    // buffer using AES algorithm, buffer size '%1'.".
    virtual int Encrypt(const void* in, int length, void* out) = 0;
    // A new array (secure for secure input) with the ciphertext of the whole array. Trace line as
    // above, so a failure inside the buffer call carries two.
    virtual boost::shared_ptr<secure_array_t> Encrypt(const boost::shared_ptr<secure_array_t>& in) = 0;
    virtual boost::shared_ptr<cnt::array_t<char>> Encrypt(
        const boost::shared_ptr<cnt::array_t<char>>& in) = 0;
    // The reverse of Encrypt, with the trace line "Failed to decrypt buffer using AES algorithm,
    // buffer size '%1'."; a ciphertext whose padding does not check fails with "Failed to final
    // AES Decrypt context.".
    virtual int Decrypt(const void* in, int length, void* out) = 0;
    virtual boost::shared_ptr<secure_array_t> Decrypt(const boost::shared_ptr<secure_array_t>& in) = 0;
    virtual boost::shared_ptr<cnt::array_t<char>> Decrypt(
        const boost::shared_ptr<cnt::array_t<char>>& in) = 0;
    // block * (length / block + (padding ? 1 : 0)): the room either direction needs.
    virtual int64_t GetEncryptedSize(int length) = 0;
    virtual boost::shared_ptr<CAlgInfo> GetAlgInfo() = 0;
    virtual bool IsPaddingEnabled() = 0;
    // A new key set of fresh random key material (the context's key and IV sizes), with the
    // given role, installed as the context's key set and returned.
    virtual boost::shared_ptr<CKeySet> GenerateKeySet(const std::wstring& description, int role) = 0;
    // A new key set of role 5 ("user") derived from the password and salt with PBKDF2 of `type`
    // (0: HMAC-SHA-1, 10000 rounds; 1: HMAC-SHA-256, 310000; 2: HMAC-SHA-256, 600000), installed
    // as the context's key set and returned. An empty salt (pointer or array) is replaced by 64
    // new random bytes, which stay with the caller also when a later step fails.
    virtual boost::shared_ptr<CKeySet> DeriveKeySet(const secure_array_t& password,
                                                    const std::wstring& description,
                                                    boost::shared_ptr<secure_array_t>& salt,
                                                    uint8_t type) = 0;
};

class IStreamCipherContext {
public:
    virtual ~IStreamCipherContext() = default;

    // (length / block + 1) * block: the room one stream step may need.
    virtual size_t GetStreamOutputSize(size_t length) = 0;
    // Starts an encryption stream from the key and IV. Trace line "Failed to start stream
    // encryption using AES algorithm.".
    virtual void BeginEncrypt() = 0;
    // Continues it; returns the count written. Trace line "Failed to encrypt stream buffer using
    // AES algorithm, buffer size '%1'.".
    virtual int64_t EncryptUpdate(const void* in, size_t length, void* out) = 0;
    // The last input (none when `in` is null or `length` 0) and the final block; returns the
    // count written. Trace line "Failed to finalize stream encryption using AES algorithm, buffer
    // size '%1'.".
    virtual int64_t EncryptFinal(const void* in, size_t length, void* out) = 0;
    // Starts a decryption stream. Trace line "Failed to decrypt buffer using AES algorithm.".
    virtual void BeginDecrypt() = 0;
    // Continues it (with padding the last whole block is held back for the final step). Trace
    // line "Failed to decrypt buffer using AES algorithm, buffer size '%1'.".
    virtual int64_t DecryptUpdate(const void* in, size_t length, void* out) = 0;
    // The last input and the final step. Trace line "Failed to finalize stream decryption using
    // AES algorithm.".
    virtual int64_t DecryptFinal(const void* in, size_t length, void* out) = 0;
};

// A context for the algorithm id, without a key set (GenerateKeySet or DeriveKeySet gives it one).
boost::shared_ptr<ICipherContext> CreateCipherContext(int algorithm_id, bool padding);
// A context over the key set (shared) and its algorithm; an empty pointer gives a context without
// an algorithm, whose operations fail.
boost::shared_ptr<ICipherContext> CreateCipherContext(const boost::shared_ptr<CKeySet>& key_set,
                                                      bool padding);
// The same with padding on, as its stream interface.
boost::shared_ptr<IStreamCipherContext> CreateCipherContext(const boost::shared_ptr<CKeySet>& key_set);

}  // namespace crypto
