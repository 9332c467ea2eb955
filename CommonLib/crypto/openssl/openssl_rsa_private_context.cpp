/*
 * Generates, imports, exports and uses an RSA private key through OpenSSL's EVP interface.
 * Generating or importing stores the key in one member, key_, and returns a key set describing it.
 * Exporting, decrypting and signing then reach that member through key(), which throws while it is
 * empty, so a context must be filled before it can do key work, and a second fill replaces the
 * first key. Byte order is settled in two separate ways: revert_mode_, fixed at construction,
 * governs decryption, while signing takes its order with each call.
 */
#include <exception>
#include <memory>
#include <vector>

#include <openssl/core_dispatch.h>
#include <openssl/rsa.h>

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/openssl_rsa_context.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"

namespace crypto {

boost::shared_ptr<IRsaPrivateContext> CreateRsaPrivateContext() {
    return boost::make_shared<openssl::CRsaPrivateKeyContext>();
}

// Only records the size: there is no key until the returned context generates or imports one. An
// imported key keeps its own size, because bits_ is read during generation alone.
boost::shared_ptr<IRsaPrivateContext> CreateRsaPrivateContext(int bits) {
    return boost::make_shared<openssl::CRsaPrivateKeyContext>(bits, kRsaPaddingPkcs1, kRsaRevertReversed);
}

namespace openssl {

namespace {

// A deleter type instead of a function pointer lets the owning pointer be built from the raw
// handle alone, and frees the context on every exit, thrown ones included.
struct pkey_ctx_free_t {
    void operator()(EVP_PKEY_CTX* ctx) const noexcept { EVP_PKEY_CTX_free(ctx); }
};
using pkey_ctx_ptr_t = std::unique_ptr<EVP_PKEY_CTX, pkey_ctx_free_t>;

struct md_ctx_free_t {
    void operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }
};

const char kGetPrivateTrace[] = "Failed to get private key buffer from private RSA context.";
const char kGetPublicTrace[] = "Failed to get public key buffer from private RSA context.";
const char kImportTrace[] = "Failed to create RSA private key from PEM content.";

FILETIME now() {
    FILETIME time;
    util::get_system_time_as_filetime(time);
    return time;
}

}  // namespace

CRsaPrivateKeyContext::CRsaPrivateKeyContext()
    : CRsaPrivateKeyContext(kDefaultBits, kRsaPaddingPkcs1, kRsaRevertReversed) {}

CRsaPrivateKeyContext::CRsaPrivateKeyContext(int bits, int padding)
    : CRsaPrivateKeyContext(bits, padding, kRsaRevertReversed) {}

// The other constructors end up here, so each default is filled in by delegation and the members
// are set in one place. No key is made at this point.
CRsaPrivateKeyContext::CRsaPrivateKeyContext(int bits, int padding, int revert_mode)
    : module_(COpenSslModule::Instance()), bits_(bits), padding_(padding), revert_mode_(revert_mode) {}

// The gate through which the other methods reach the key, turning an unfilled context into an
// exception instead of a null handle passed to OpenSSL. key_ keeps ownership: callers must not
// free the pointer, nor use it after Reset or another import.
EVP_PKEY* CRsaPrivateKeyContext::key() const {
    if (!key_) {
        throw exc::runtime_exc_t("RSA private context not initialized.");
    }
    return key_.get();
}

void CRsaPrivateKeyContext::Reset() {
    key_.reset();
}

// Shared last step of generation and of the import without an id. It reads the key back out of
// key_, so key_ must be set before the call. The private key comes first in the list and the
// public one, if it could be encoded, second.
boost::shared_ptr<CKeySet> CRsaPrivateKeyContext::build_key_set(const std::wstring& description, int role,
                                                                const FILETIME& creation_time) {
    CKeySet::key_list_t keys{boost::make_shared<CKey>(enPrivateKey, *ExportPrivateKey(kRsaKeyPem))};
    boost::shared_ptr<CKeySetId> id = CKeySetId::MakeNullShared();
    // The id is computed from this public PEM by the same two helpers that
    // CRsaPublicKeyContext::GetKeySetId goes through, so both sides arrive at the same id for one
    // key pair. Changing the encoding here alone would break that match.
    const boost::shared_ptr<secure_array_t> public_pem = detail::encode_public_key(*module_, key(), "PEM");
    // Without a public encoding the set is still returned, but with the null id from above and the
    // private key as its single entry.
    if (public_pem && !public_pem->empty()) {
        id = detail::public_key_id(*module_, *public_pem);
        keys.push_back(boost::make_shared<CKey>(enPublicKey, *public_pem));
    }
    return boost::make_shared<CKeySet>(id, kAlgorithmRsa, description, role, std::move(keys),
                                       CKeySet::repair_list_t(), creation_time);
}

boost::shared_ptr<CKeySet> CRsaPrivateKeyContext::GenerateKeySet(const std::wstring& description, int role) {
    try {
        // Dropping the old key first means that a failed generation leaves the context empty, not
        // holding a key the caller meant to replace.
        Reset();
        pkey_ctx_ptr_t ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
        if (!ctx) {
            module_->ThrowOpenSslError("Failed to create RSA context for TLS PemSet");
        }
        module_->CheckResult(EVP_PKEY_keygen_init(ctx.get()),
                             "Failed to initialize key generation procedure");
        // The public exponent stays OpenSSL's default, 65537.
        module_->CheckResult(EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits_),
                             "Failed to set key generation parameters");
        // Must start as null: EVP_PKEY_keygen then allocates the key itself, and would otherwise
        // try to fill the object pointed to.
        EVP_PKEY* generated = nullptr;
        module_->CheckResult(EVP_PKEY_keygen(ctx.get(), &generated), "Failed to generate RSA keys pair");
        // Ownership passes to key_ before the key set is built, both because build_key_set exports
        // from key_ and so that an exception there cannot leak the new key.
        key_.reset(generated);
        return build_key_set(description, role, now());
    } catch (const std::exception& e) {
        // No return statement follows, here or in the other handlers of value-returning methods,
        // so the code relies on this call never coming back.
        exc::rethrow_with_trace("Failed to generate RSA keys.", e);
    }
}

// Decodes the PEM as a full key pair, then builds the set from the decoded key. The private PEM in
// the result is therefore a fresh encoding and may differ from the text passed in, and the id is
// derived, not supplied.
boost::shared_ptr<CKeySet> CRsaPrivateKeyContext::ImportKeySet(const secure_array_t& pem,
                                                               const std::wstring& description, int role,
                                                               const FILETIME& creation_time) {
    try {
        Reset();
        key_ = detail::decode_key(*module_, pem, "PEM", OSSL_KEYMGMT_SELECT_KEYPAIR, detail::kPrivateKeyPem);
        return build_key_set(description, role, creation_time);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(kImportTrace, e);
    }
}

// Differs from the other overload in what goes into the set: the id is the caller's, the private
// key is the caller's own text, and no public key entry is added. Decoding still has to succeed,
// since it fills key_ and rejects text that is not a key.
boost::shared_ptr<CKeySet> CRsaPrivateKeyContext::ImportKeySet(const std::vector<unsigned char>& id,
                                                               const boost::shared_ptr<secure_array_t>& pem,
                                                               const std::wstring& description, int role,
                                                               const FILETIME& creation_time) {
    try {
        Reset();
        const secure_array_t none;
        const secure_array_t& text = pem ? *pem : none;
        key_ = detail::decode_key(*module_, text, "PEM", OSSL_KEYMGMT_SELECT_KEYPAIR, detail::kPrivateKeyPem);
        // The PEM bytes as they came, not re-encoded.
        CKeySet::key_list_t keys{boost::make_shared<CKey>(enPrivateKey, text)};
        return boost::make_shared<CKeySet>(CKeySetId::MakeShared(id), kAlgorithmRsa, description, role,
                                           std::move(keys), CKeySet::repair_list_t(), creation_time);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(kImportTrace, e);
    }
}

// Describes a key that is known by id only. The context itself is left alone: key_ is neither read
// nor reset, so a loaded key stays usable afterwards.
boost::shared_ptr<CKeySet> CRsaPrivateKeyContext::MakeEmptyKeySet(const std::vector<unsigned char>& id,
                                                                  const std::wstring& description, int role,
                                                                  const FILETIME& creation_time) {
    // With no key in the set, the id is all that identifies it, so an empty one is refused.
    if (id.empty()) {
        throw exc::runtime_exc_t("Invalid keyset Id.");
    }
    return boost::make_shared<CKeySet>(CKeySetId::MakeShared(id), kAlgorithmRsa, description, role,
                                       CKeySet::key_list_t(), CKeySet::repair_list_t(), creation_time);
}

// The format picks both the wrapping and the structure inside. kRsaKeyPem gives PKCS#1, headed
// "BEGIN RSA PRIVATE KEY", kRsaKeyPemAlternative gives PKCS#8, headed "BEGIN PRIVATE KEY", and DER
// is PKCS#8 as well. build_key_set stores the kRsaKeyPem form.
boost::shared_ptr<secure_array_t> CRsaPrivateKeyContext::ExportPrivateKey(int format) {
    try {
        EVP_PKEY* const pkey = key();
        const char kCheck[] = "Can't write RSA %1 context to BIO.";
        switch (format) {
            case kRsaKeyDer:
                return detail::encode_key(*module_, pkey, OSSL_KEYMGMT_SELECT_PRIVATE_KEY, "DER",
                                          "PrivateKeyInfo", kCheck);
            case kRsaKeyPem:
                return detail::encode_key(*module_, pkey, OSSL_KEYMGMT_SELECT_PRIVATE_KEY, "PEM", "pkcs1",
                                          kCheck);
            case kRsaKeyPemAlternative:
                return detail::encode_key(*module_, pkey, OSSL_KEYMGMT_SELECT_PRIVATE_KEY, "PEM",
                                          "PrivateKeyInfo", kCheck);
            default:
                throw exc::runtime_exc_t("Unknown or unimplemented key buffer format: %1", format);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(kGetPrivateTrace, e);
    }
}

// The two PEM forms are the other way round from ExportPrivateKey: here kRsaKeyPem gives the
// general SubjectPublicKeyInfo structure and the alternative gives PKCS#1.
boost::shared_ptr<secure_array_t> CRsaPrivateKeyContext::ExportPublicKey(int format) {
    try {
        EVP_PKEY* const pkey = key();
        const char kCheck[] = "Can't write RSA %1 context to BIO.";
        switch (format) {
            case kRsaKeyDer:
                return detail::encode_key(*module_, pkey, OSSL_KEYMGMT_SELECT_PUBLIC_KEY, "DER",
                                          "SubjectPublicKeyInfo", kCheck);
            case kRsaKeyPem:
                return detail::encode_key(*module_, pkey, OSSL_KEYMGMT_SELECT_PUBLIC_KEY, "PEM",
                                          "SubjectPublicKeyInfo", kCheck);
            case kRsaKeyPemAlternative:
                return detail::encode_key(*module_, pkey, OSSL_KEYMGMT_SELECT_PUBLIC_KEY, "PEM", "pkcs1",
                                          kCheck);
            default:
                throw exc::runtime_exc_t("Unknown or unimplemented key buffer format: %1", format);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(kGetPublicTrace, e);
    }
}

int64_t CRsaPrivateKeyContext::GetOutputSize(int length) {
    return detail::output_size(key(), length);
}

int CRsaPrivateKeyContext::Decrypt(const void* in, int length, void* out) {
    return Decrypt(padding_, in, length, out);
}

// The padding argument applies to this call alone and leaves padding_ unchanged. The method is not
// told how large out is, so the caller must provide enough room beforehand.
int CRsaPrivateKeyContext::Decrypt(int padding, const void* in, int length, void* out) {
    try {
        pkey_ctx_ptr_t ctx(EVP_PKEY_CTX_new(key(), nullptr));
        if (!ctx) {
            module_->ThrowOpenSslError("Failed to create decryption context");
        }
        module_->CheckResult(EVP_PKEY_decrypt_init(ctx.get()), "Failed to initialize decryption context");
        module_->CheckResult(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), detail::openssl_padding(padding)),
                             "Failed to set RSA padding");
        // The ciphertext in OpenSSL's byte order.
        const size_t size = range_cast<size_t>(length);
        const unsigned char* bytes = static_cast<const unsigned char*>(in);
        // A copy, because the bytes may be reversed in place and the caller's input is const.
        std::vector<unsigned char> cipher(bytes, bytes + size);
        detail::apply_revert_mode(revert_mode_, cipher.data(), cipher.size());
        // The first call only reports an upper bound, which the second takes as the capacity of
        // out and replaces with the real length. With a 2048-bit key and a PKCS#1 padded message
        // of 16 bytes, written goes from 256 to 16, and 16 is returned.
        size_t written = 0;
        module_->CheckResult(EVP_PKEY_decrypt(ctx.get(), nullptr, &written, cipher.data(), cipher.size()),
                             "Failed to define decrypted message size");
        module_->CheckResult(EVP_PKEY_decrypt(ctx.get(), static_cast<unsigned char*>(out), &written,
                                              cipher.data(), cipher.size()),
                             "RSA decryption failure");
        return range_cast<int>(written);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to decrypt buffer using RSA algorithm, buffer size '%1'.",
                                std::to_string(length), e);
    }
}

// Signs the SHA-1 digest of data. Neither padding_ nor revert_mode_ plays a part: no padding is
// set on the context, so OpenSSL's default for RSA, PKCS#1 v1.5, applies, and byte_order decides
// the order of the result.
int CRsaPrivateKeyContext::Sign(const void* data, int length, void* out, int byte_order) {
    try {
        EVP_PKEY* const pkey = key();
        std::unique_ptr<EVP_MD_CTX, md_ctx_free_t> ctx(EVP_MD_CTX_new());
        if (!ctx) {
            module_->ThrowOpenSslError("Failed to create signature context");
        }
        // SHA-1 from a non-FIPS provider, also under FIPS default properties.
        module_->CheckResult(
            EVP_DigestSignInit_ex(ctx.get(), nullptr, "SHA1", nullptr, "fips=no", pkey, nullptr),
            "Failed to initialize signature context");
        module_->CheckResult(EVP_DigestSignUpdate(ctx.get(), data, range_cast<size_t>(length)),
                             "Failed to update signature");
        // Finalizing with a null buffer only asks for the size and leaves the digest usable for
        // the real call below. For RSA that size is the modulus length, 256 bytes for a 2048-bit
        // key.
        size_t size = 0;
        module_->CheckResult(EVP_DigestSignFinal(ctx.get(), nullptr, &size), "Failed to get signature size");
        if (GetOutputSize(length) < static_cast<int64_t>(size)) {
            throw exc::runtime_exc_t("Invalid signature buffer size");
        }
        unsigned char* const signature = static_cast<unsigned char*>(out);
        module_->CheckResult(EVP_DigestSignFinal(ctx.get(), signature, &size),
                             "Failed to finalize signature");
        // OpenSSL writes the signature most significant byte first. A byte_order of 1 asks for the
        // reverse, which CRsaPublicKeyContext undoes when it is given the same value; other values
        // leave the bytes as they are.
        if (byte_order == 1 && size != 0) {
            detail::apply_revert_mode(kRsaRevertReversed, signature, size);
        }
        return range_cast<int>(size);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to get message signature using RSA algorithm, buffer size '%1'.",
                                std::to_string(length), e);
    }
}

}  // namespace openssl
}  // namespace crypto
