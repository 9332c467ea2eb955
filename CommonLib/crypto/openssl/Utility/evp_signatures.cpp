/*
 * Signs data and checks signatures with SHA-256 through OpenSSL's digest-sign interface. The
 * public overloads reduce their input to a pointer and a length, then call Sign or Verify, which
 * both run the same sequence on a fresh context: initialize with the key, feed the data once,
 * finish. The context is freed on every way out, exceptions included, while the key stays the
 * caller's. Both directions share the digest name and property query, which have to agree for a
 * signature made here to verify here.
 */
#include "CommonLib/crypto/openssl/Utility/evp_signatures.h"

#include <memory>

#include "CommonLib/crypto/openssl/Utility/evp_bytes.h"
#include "CommonLib/errors/runtime_exc.h"

namespace crypto {
namespace openssl {

namespace {

using detail::evp_bytes;
using detail::evp_bytes_t;

using md_ctx_ptr_t = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Changing this name changes the signatures made and accepted alike, so signatures stored or sent
// earlier would stop verifying.
const char kDigestName[] = "SHA256";
const char kNonFipsQuery[] = "fips=no";

// The data is hashed inside the signing context, so callers pass the message itself and not its
// digest.
std::vector<unsigned char> Sign(const COpenSslModule& module, evp_bytes_t data, EVP_PKEY* key) {
    const md_ctx_ptr_t ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx) {
        module.ThrowOpenSslError("Failed to create signature context");
    }
    // Checked before initialization so that a missing key is reported as a caller's mistake, apart
    // from OpenSSL's own failures.
    if (key == nullptr) {
        throw exc::runtime_exc_t("Signature key cannot be null");
    }
    // No padding or other parameter: the key type's default scheme (PKCS#1 v1.5 for RSA).
    module.CheckResult(
        EVP_DigestSignInit_ex(ctx.get(), nullptr, kDigestName, nullptr, kNonFipsQuery, key, nullptr),
        "Failed to initialize signature context");
    module.CheckResult(EVP_DigestSignUpdate(ctx.get(), data.data, data.size), "Failed to update signature");
    // Finishing takes two calls: with a null buffer OpenSSL only reports the room needed, then the
    // second call writes the signature and stores its real length in size. For a 2048-bit RSA key
    // both are 256; for a P-256 key the first is 72 and the second often 70 or 71.
    size_t size = 0;
    module.CheckResult(EVP_DigestSignFinal(ctx.get(), nullptr, &size), "Failed to get signature size");
    std::vector<unsigned char> signature(size);
    module.CheckResult(EVP_DigestSignFinal(ctx.get(), signature.data(), &size),
                       "Failed to finalize signature");
    // The first call gives the largest size; DER-encoded signatures (ECDSA) are often shorter,
    // and trailing zero bytes would make them invalid.
    signature.resize(size);
    return signature;
}

// Repeats the steps of Sign with the verify functions; the data must be byte for byte what was
// signed.
bool Verify(const COpenSslModule& module, evp_bytes_t data, const std::vector<unsigned char>& signature,
            EVP_PKEY* key) {
    const md_ctx_ptr_t ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx) {
        module.ThrowOpenSslError("Failed to create verification context");
    }
    if (key == nullptr) {
        throw exc::runtime_exc_t("Verification key cannot be null");
    }
    module.CheckResult(
        EVP_DigestVerifyInit_ex(ctx.get(), nullptr, kDigestName, nullptr, kNonFipsQuery, key, nullptr),
        "Failed to initialize verification context");
    module.CheckResult(EVP_DigestVerifyUpdate(ctx.get(), data.data, data.size), "Failed to verify update");
    const evp_bytes_t bytes = evp_bytes(signature.data(), signature.size());
    // The result has three outcomes and must not be used as a plain boolean: 1 is a match, 0 a
    // mismatch, and a negative value an error. Since -1 would convert to true, errors are raised
    // first and only then is the value compared with 1.
    const int verified = EVP_DigestVerifyFinal(ctx.get(), bytes.data, bytes.size);
    if (verified < 0) {
        module.ThrowOpenSslError("Signature verification error");
    }
    return verified == 1;
}

}  // namespace

std::vector<unsigned char> SignSha256(const COpenSslModule& module, const cnt::array_t<char>& data,
                                      EVP_PKEY* key) {
    return Sign(module, evp_bytes(data), key);
}

std::vector<unsigned char> SignSha256(const COpenSslModule& module, const secure_array_t& data,
                                      EVP_PKEY* key) {
    return Sign(module, evp_bytes(data), key);
}

std::vector<unsigned char> SignSha256(const COpenSslModule& module, const std::string& data, EVP_PKEY* key) {
    return Sign(module, evp_bytes(data), key);
}

bool VerifySha256Signature(const COpenSslModule& module, const cnt::array_t<char>& data,
                           const std::vector<unsigned char>& signature, EVP_PKEY* key) {
    return Verify(module, evp_bytes(data), signature, key);
}

bool VerifySha256Signature(const COpenSslModule& module, const secure_array_t& data,
                           const std::vector<unsigned char>& signature, EVP_PKEY* key) {
    return Verify(module, evp_bytes(data), signature, key);
}

bool VerifySha256Signature(const COpenSslModule& module, const std::string& data,
                           const std::vector<unsigned char>& signature, EVP_PKEY* key) {
    return Verify(module, evp_bytes(data), signature, key);
}

}  // namespace openssl
}  // namespace crypto
