/*
 * Computes MD5, salted SHA-256 and HMAC-SHA-256 in single calls. The public overloads differ only
 * in the buffer type they accept: each turns its arguments into pointer-and-length views and
 * passes them to one of two workers, Digest for the plain hashes and Hmac for the keyed one. The
 * views borrow the caller's memory, so the buffers must stay unchanged until the call returns.
 * OpenSSL's return codes go through the module, which raises the error with the text chosen for
 * the failed step.
 */
#include "CommonLib/crypto/openssl/Utility/evp_digests.h"

#include <memory>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/Utility/evp_bytes.h"
#include "CommonLib/errors/range_cast.h"

namespace crypto {
namespace openssl {

namespace {

using detail::evp_bytes;
using detail::evp_bytes_t;

// Served by a non-FIPS provider also while FIPS default properties are on.
const char kNonFipsQuery[] = "fips=no";
// These sizes set the length of the result buffers. OpenSSL writes a full digest without being
// told how much room there is, so each must match its algorithm: too small a value would let it
// write past the array.
constexpr size_t kMd5Size = 16;
constexpr size_t kSha256Size = 32;

// Error texts for the steps of Digest, one set per algorithm. The salt text may be null only where
// no caller passes a salt, as with MD5.
struct digest_texts_t {
    const char* init;
    const char* update_data;
    const char* update_salt;
    const char* final;
};

const digest_texts_t kMd5Texts{"Can't init MD5 context.", "Can't update MD5 context.", nullptr,
                               "Can't final MD5 context."};
const digest_texts_t kSha256Texts{"Can't init SHA256 context.", "Can't update data SHA256 context.",
                                  "Can't update salt SHA256 context.", "Can't final SHA256 context."};

// The digest of `data`, then of `salt` when it is not empty.
digest_bytes_t Digest(const COpenSslModule& module, const char* algorithm, size_t size,
                      const digest_texts_t& texts, evp_bytes_t data, evp_bytes_t salt) {
    // Fetched for each call and released on return; the context keeps its own reference while it
    // needs the algorithm.
    const std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, algorithm, kNonFipsQuery),
                                                             &EVP_MD_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // A failed fetch shows in the init step, with the fetch's reason queued.
    module.CheckResult(ctx && md ? EVP_DigestInit_ex(ctx.get(), md.get(), nullptr) : 0, texts.init);
    // Empty data arrives as a null pointer with size 0, which adds nothing, so the result is the
    // digest of the empty message.
    module.CheckResult(EVP_DigestUpdate(ctx.get(), data.data, data.size), texts.update_data);
    if (salt.size != 0) {
        module.CheckResult(EVP_DigestUpdate(ctx.get(), salt.data, salt.size), texts.update_salt);
    }
    auto result = boost::make_shared<cnt::array_t<char>>(size);
    module.CheckResult(
        EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(result->data()), nullptr),
        texts.final);
    return result;
}

// Uses the one-shot HMAC function, so there is no context to manage. The key length is an int
// there, hence the checked cast; the data length stays a size_t.
digest_bytes_t Hmac(const COpenSslModule& module, evp_bytes_t key, evp_bytes_t data) {
    // HMAC refuses a null key even of length 0, yet the empty key is a valid one.
    static const unsigned char kEmptyKey[1] = {0};
    if (key.data == nullptr) {
        key.data = kEmptyKey;
    }
    auto result = boost::make_shared<cnt::array_t<char>>(kSha256Size);
    unsigned int length = 0;
    // A failed HMAC reports no length: an error, never an empty digest.
    if (HMAC(EVP_sha256(), key.data, range_cast<int>(key.size), data.data, data.size,
             reinterpret_cast<unsigned char*>(result->data()), &length) == nullptr) {
        module.ThrowOpenSslError("Can't calculate HMAC SHA256.");
    }
    // For SHA-256 the reported length is 32, so this normally leaves the array as it is.
    result->resize(length);
    return result;
}

}  // namespace

digest_bytes_t CalcMd5(const COpenSslModule& module, const cnt::array_t<char>& data) {
    return Digest(module, "MD5", kMd5Size, kMd5Texts, evp_bytes(data), evp_bytes(nullptr, 0));
}

digest_bytes_t CalcMd5(const COpenSslModule& module, const secure_array_t& data) {
    return Digest(module, "MD5", kMd5Size, kMd5Texts, evp_bytes(data), evp_bytes(nullptr, 0));
}

digest_bytes_t CalcMd5(const COpenSslModule& module, const io::block::CPooledBuf& data) {
    return Digest(module, "MD5", kMd5Size, kMd5Texts, evp_bytes(data), evp_bytes(nullptr, 0));
}

// The salt is appended with no separator or length between the parts: data "ab" with salt "c"
// gives the same digest as data "abc" with an empty salt.
digest_bytes_t CalcSaltedSha256(const COpenSslModule& module, const cnt::array_t<char>& data,
                                const cnt::array_t<char>& salt) {
    return Digest(module, "SHA256", kSha256Size, kSha256Texts, evp_bytes(data), evp_bytes(salt));
}

digest_bytes_t CalcSaltedSha256(const COpenSslModule& module, const secure_array_t& data,
                                const secure_array_t& salt) {
    return Digest(module, "SHA256", kSha256Size, kSha256Texts, evp_bytes(data), evp_bytes(salt));
}

digest_bytes_t CalcSaltedSha256(const COpenSslModule& module, const io::block::CPooledBuf& data,
                                const io::block::CPooledBuf& salt) {
    return Digest(module, "SHA256", kSha256Size, kSha256Texts, evp_bytes(data), evp_bytes(salt));
}

digest_bytes_t CalcHmacSha256(const COpenSslModule& module, const cnt::array_t<char>& key,
                              const cnt::array_t<char>& data) {
    return Hmac(module, evp_bytes(key), evp_bytes(data));
}

digest_bytes_t CalcHmacSha256(const COpenSslModule& module, const secure_array_t& key,
                              const secure_array_t& data) {
    return Hmac(module, evp_bytes(key), evp_bytes(data));
}

}  // namespace openssl
}  // namespace crypto
