/*
 * Holds an RSA public key, or just the id and description of one, and uses it to encrypt and to
 * verify signatures. Imports and key sets fill the same members after a Reset, so nothing of an
 * earlier key or id survives. The key set id is either supplied with a keyless context or computed
 * from the key on first request and then cached. Serialize and Deserialize carry the state across
 * as a key set, and a context without a key can take part in that, though encrypting, verifying
 * and exporting throw.
 */
#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <openssl/core_dispatch.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/openssl_rsa_context.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/mem_stream.h"

namespace crypto {

boost::shared_ptr<IRsaPublicContext> CreateRsaPublicContext() {
    return boost::make_shared<openssl::CRsaPublicKeyContext>();
}

namespace openssl {

namespace {

struct pkey_ctx_free_t {
    void operator()(EVP_PKEY_CTX* ctx) const noexcept { EVP_PKEY_CTX_free(ctx); }
};

struct md_ctx_free_t {
    void operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }
};

const char kFromPemTrace[] = "Failed create RSA public key from PEM content.";

}  // namespace

// Defaults are added one at a time down the chain: this constructor supplies both, the next one
// only the byte order, and the last sets the members.
CRsaPublicKeyContext::CRsaPublicKeyContext() : CRsaPublicKeyContext(kRsaPaddingPkcs1, kRsaRevertReversed) {}

CRsaPublicKeyContext::CRsaPublicKeyContext(int padding) : CRsaPublicKeyContext(padding, kRsaRevertReversed) {}

CRsaPublicKeyContext::CRsaPublicKeyContext(int padding, int revert_mode)
    : module_(COpenSslModule::Instance()), padding_(padding), revert_mode_(revert_mode) {}

// Throws where a keyless context, which is a valid state here, is asked for real key work. The
// pointer stays owned by key_ and is good until the next Reset.
EVP_PKEY* CRsaPublicKeyContext::key() const {
    if (!key_) {
        throw exc::runtime_exc_t("RSA public context not initialized.");
    }
    return key_.get();
}

// Clearing key_set_id_ together with the key is essential: GetKeySetId returns a cached id without
// looking at the key, so a leftover would name the previous one.
void CRsaPublicKeyContext::Reset() {
    key_.reset();
    description_.clear();
    creation_time_ = FILETIME();
    key_set_id_.reset();
}

// The descriptive members are set only once decoding has succeeded. If it throws, the context is
// left with no key, no id and an empty description, not with its earlier contents. The id stays
// unset and is worked out when first needed.
void CRsaPublicKeyContext::ImportPem(const secure_array_t& pem, const std::wstring& description, int role,
                                     const FILETIME& creation_time) {
    try {
        Reset();
        key_ =
            detail::decode_key(*module_, pem, "PEM", OSSL_KEYMGMT_SELECT_PUBLIC_KEY, detail::kPublicKeyPem);
        description_ = description;
        role_ = role;
        creation_time_ = creation_time;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(kFromPemTrace, e);
    }
}

void CRsaPublicKeyContext::ImportDer(const secure_array_t& der, const std::wstring& description,
                                     const FILETIME& creation_time) {
    try {
        Reset();
        key_ =
            detail::decode_key(*module_, der, "DER", OSSL_KEYMGMT_SELECT_PUBLIC_KEY, detail::kPublicKeyPem);
        description_ = description;
        creation_time_ = creation_time;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to create RSA public key from DER content.", e);
    }
}

// Takes one of two routes. A set with a public key goes through ImportPem; one without it still
// yields a context that knows its id and description. A null set is refused before Reset, so in
// that case the current contents stay.
void CRsaPublicKeyContext::InitFromKeySet(const boost::shared_ptr<CKeySet>& key_set) {
    try {
        if (!key_set) {
            throw exc::runtime_exc_t("KeySet pointer not initialized");
        }
        const boost::shared_ptr<CKey> public_key = key_set->FindKey(enPublicKey);
        if (public_key) {
            // The id follows from the key, whatever id the set carried.
            ImportPem(public_key->GetBlob(), key_set->GetDescription(), key_set->GetRole(),
                      key_set->GetCreationTime());
            // Leaving here keeps the lines below from resetting the key that was just imported and
            // putting the set's id in place of the derived one.
            return;
        }
        Reset();
        // Since no key is present to compute an id from, this is the only source for GetKeySetId.
        // If it is null, a later GetKeySetId tries to export the key and throws.
        key_set_id_ = key_set->GetId();
        description_ = key_set->GetDescription();
        role_ = key_set->GetRole();
        creation_time_ = key_set->GetCreationTime();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(kFromPemTrace, e);
    }
}

// After this call GetKeySetId, Serialize and ToKeySet work from the given id, while any method
// that goes through key() throws.
void CRsaPublicKeyContext::InitWithoutKey(const std::vector<unsigned char>& id,
                                          const std::wstring& description, int role,
                                          const FILETIME& creation_time) {
    Reset();
    key_set_id_ = CKeySetId::MakeShared(id);
    description_ = description;
    role_ = role;
    creation_time_ = creation_time;
}

// Supports two formats: kRsaKeyPemAlternative, which the private context accepts, ends in the
// default branch here and throws.
boost::shared_ptr<secure_array_t> CRsaPublicKeyContext::ExportPublicKey(int format) {
    try {
        EVP_PKEY* const pkey = key();
        switch (format) {
            case kRsaKeyDer:
                return detail::encode_public_key(*module_, pkey, "DER");
            case kRsaKeyPem:
                return detail::encode_public_key(*module_, pkey, "PEM");
            default:
                throw exc::runtime_exc_t("Unknown or unimplemented key buffer format: %1", format);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to get public key buffer from public RSA context.", e);
    }
}

// Computes the id at most once per loaded key. A supplied id is returned as it is, even without a
// key; with neither id nor key, the export throws. The PEM form matters, because the private
// context hashes out its ids from the same encoding through the same helper.
boost::shared_ptr<CKeySetId> CRsaPublicKeyContext::GetKeySetId() {
    if (!key_set_id_) {
        key_set_id_ = detail::public_key_id(*module_, *ExportPublicKey(kRsaKeyPem));
    }
    return key_set_id_;
}

int64_t CRsaPublicKeyContext::GetOutputSize(int length) {
    return detail::output_size(key(), length);
}

int CRsaPublicKeyContext::Encrypt(const void* in, int length, void* out) {
    return Encrypt(padding_, in, length, out);
}

// Mirror image of CRsaPrivateKeyContext::Decrypt: there the bytes are put in order before the RSA
// operation, here after it. Both contexts need the same padding and revert mode to understand each
// other.
int CRsaPublicKeyContext::Encrypt(int padding, const void* in, int length, void* out) {
    try {
        std::unique_ptr<EVP_PKEY_CTX, pkey_ctx_free_t> ctx(EVP_PKEY_CTX_new(key(), nullptr));
        if (!ctx) {
            module_->ThrowOpenSslError("Failed to create encryption context");
        }
        module_->CheckResult(EVP_PKEY_encrypt_init(ctx.get()), "Failed to initialize encryption context");
        module_->CheckResult(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), detail::openssl_padding(padding)),
                             "Failed to set RSA padding");
        const unsigned char* const plain = static_cast<const unsigned char*>(in);
        const size_t size = range_cast<size_t>(length);
        // Filled by the sizing call, then passed on as the capacity of out. RSA output is as long
        // as the modulus, so with a 2048-bit key even 16 bytes of input need 256 bytes of room in
        // out, which the caller has to provide.
        size_t written = 0;
        module_->CheckResult(EVP_PKEY_encrypt(ctx.get(), nullptr, &written, plain, size),
                             "Failed to define encrypted message size");
        unsigned char* const cipher = static_cast<unsigned char*>(out);
        module_->CheckResult(EVP_PKEY_encrypt(ctx.get(), cipher, &written, plain, size),
                             "RSA encryption failure");
        // Works in place on the caller's buffer, and on exactly the bytes written, so anything
        // beyond them is untouched.
        detail::apply_revert_mode(revert_mode_, cipher, written);
        return range_cast<int>(written);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to encrypt buffer using RSA algorithm, buffer size '%1'.",
                                std::to_string(length), e);
    }
}

// Common path of the three public Verify methods, which differ in the digest name and the error
// text. It returns false only for a signature that does not match; a missing key or a failing
// OpenSSL call throws, so callers can tell the cases apart.
bool CRsaPublicKeyContext::verify(const char* digest, const void* data, int length, const void* signature,
                                  uint32_t signature_length, int byte_order) {
    EVP_PKEY* const pkey = key();
    const unsigned char* const given = static_cast<const unsigned char*>(signature);
    // Copied so that reversing leaves the caller's const buffer alone. With byte_order 1, the
    // bytes 01 02 03 are checked as 03 02 01, the order OpenSSL expects.
    std::vector<unsigned char> bytes(given, given + signature_length);
    if (byte_order == 1) {
        std::reverse(bytes.begin(), bytes.end());
    }
    std::unique_ptr<EVP_MD_CTX, md_ctx_free_t> ctx(EVP_MD_CTX_new());
    if (!ctx) {
        module_->ThrowOpenSslError("Failed to create verification context");
    }
    // The digest from a non-FIPS provider, also under FIPS default properties.
    module_->CheckResult(
        EVP_DigestVerifyInit_ex(ctx.get(), nullptr, digest, nullptr, "fips=no", pkey, nullptr),
        "Failed to initialize verification context");
    module_->CheckResult(EVP_DigestVerifyUpdate(ctx.get(), data, range_cast<size_t>(length)),
                         "Failed to verify update");
    // Three outcomes: 1 is a match, 0 a mismatch and a negative value an error in the operation
    // itself. Treating the result as a plain boolean would count a negative value as success.
    const int result = EVP_DigestVerifyFinal(ctx.get(), bytes.data(), bytes.size());
    if (result < 0) {
        module_->ThrowOpenSslError("Signature verification error");
    }
    if (result == 0) {
        // A signature that does not match leaves its reason in the error queue: not an error here.
        ERR_clear_error();
    }
    return result == 1;
}

bool CRsaPublicKeyContext::VerifySha1(const void* data, int length, const void* signature,
                                      uint32_t signature_length, int byte_order) {
    try {
        return verify("SHA1", data, length, signature, signature_length, byte_order);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(
            "Failed to verify message signature using RSA algorithm (SHA1), buffer size '%1'.",
            std::to_string(length), e);
    }
}

bool CRsaPublicKeyContext::VerifyMd5(const void* data, int length, const void* signature,
                                     uint32_t signature_length, int byte_order) {
    try {
        return verify("MD5", data, length, signature, signature_length, byte_order);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(
            "Failed to verify message signature using RSA algorithm (MD5), buffer size '%1'.",
            std::to_string(length), e);
    }
}

bool CRsaPublicKeyContext::VerifySha256(const void* data, int length, const void* signature,
                                        uint32_t signature_length, int byte_order) {
    try {
        return verify("SHA256", data, length, signature, signature_length, byte_order);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(
            "Failed to verify message signature using RSA algorithm (SHA256), buffer size '%1'.",
            std::to_string(length), e);
    }
}

// A keyless context is written too, as a set with an empty key list, which InitFromKeySet reads
// back through its second route. Without a key and without an id, GetKeySetId throws and nothing
// is written.
boost::shared_ptr<secure_array_t> CRsaPublicKeyContext::Serialize() {
    CKeySet::key_list_t keys;
    if (key_) {
        keys.push_back(
            boost::make_shared<CKey>(enPublicKey, *detail::encode_public_key(*module_, key_.get(), "PEM")));
    }
    const CKeySet key_set(GetKeySetId(), kAlgorithmRsa, description_, role_, std::move(keys),
                          CKeySet::repair_list_t(), creation_time_);
    io::mem_stream_tt<secure_array_t> stream(boost::make_shared<secure_array_t>());
    key_set.Serialize(stream);
    return stream.get_buffer();
}

boost::shared_ptr<CKeySet> CRsaPublicKeyContext::ToKeySet() {
    const CKeySet key_set(GetKeySetId(), kAlgorithmRsa, description_, role_, CKeySet::key_list_t(),
                          CKeySet::repair_list_t(), creation_time_);
    return key_set.ClonePublic();
}

void CRsaPublicKeyContext::Deserialize(const boost::shared_ptr<secure_array_t>& key_set) {
    if (!key_set || key_set->empty()) {
        throw exc::runtime_exc_t("Failed to biserial public key, buffer null or empty.");
    }
    // The stream is parsed completely before InitFromKeySet resets anything, so an exception while
    // parsing leaves the present key and id in place.
    io::mem_stream_tt<secure_array_t> stream(key_set);
    InitFromKeySet(CKeySet::Deserialize(stream));
}

}  // namespace openssl
}  // namespace crypto
