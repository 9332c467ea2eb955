#include "CommonLib/crypto/openssl/detail/rsa_keys.h"

#include <algorithm>
#include <cstring>

#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/rsa.h>

#include "CommonLib/crypto/openssl/Utility/evp_digests.h"
#include "CommonLib/crypto/openssl/bio_mem.h"
#include "CommonLib/crypto/openssl/rsa_context.h"
#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/runtime_exc.h"

namespace crypto {
namespace openssl {
namespace detail {

namespace {

// RFC 7468 encapsulation boundaries.
const char kPkcs8Begin[] = "-----BEGIN PRIVATE KEY-----";
const char kPkcs8End[] = "-----END PRIVATE KEY-----";
const char kRsaPrivateBegin[] = "-----BEGIN RSA PRIVATE KEY-----";
const char kRsaPrivateEnd[] = "-----END RSA PRIVATE KEY-----";
const char kPublicBegin[] = "-----BEGIN PUBLIC KEY-----";
const char kPublicEnd[] = "-----END PUBLIC KEY-----";
const char kRsaPublicBegin[] = "-----BEGIN RSA PUBLIC KEY-----";
const char kRsaPublicEnd[] = "-----END RSA PUBLIC KEY-----";

struct decoder_ctx_free_t {
    void operator()(OSSL_DECODER_CTX* ctx) const noexcept { OSSL_DECODER_CTX_free(ctx); }
};
struct encoder_ctx_free_t {
    void operator()(OSSL_ENCODER_CTX* ctx) const noexcept { OSSL_ENCODER_CTX_free(ctx); }
};

// The offset of the first of `lines` (in their order, wherever it stands) in [from, end), and
// its length; npos when none occurs.
size_t find_first_of_lines(const secure_array_t& buffer, size_t from, const char* const (&lines)[2],
                           size_t& length) {
    for (const char* line : lines) {
        const size_t size = std::strlen(line);
        const auto found = std::search(buffer.begin() + from, buffer.end(), line, line + size);
        if (found != buffer.end()) {
            length = size;
            return static_cast<size_t>(found - buffer.begin());
        }
    }
    return std::string::npos;
}

}  // namespace

const pem_labels_t kPrivateKeyPem = {{kPkcs8Begin, kRsaPrivateBegin}, {kPkcs8End, kRsaPrivateEnd}, "private"};
const pem_labels_t kPublicKeyPem = {{kPublicBegin, kRsaPublicBegin}, {kPublicEnd, kRsaPublicEnd}, "public"};

int openssl_padding(int padding) {
    switch (padding) {
        case kRsaPaddingPkcs1:
            return RSA_PKCS1_PADDING;
        case kRsaPaddingOaep:
            return RSA_PKCS1_OAEP_PADDING;
        default:
            throw exc::runtime_exc_t("Unknown or unimplemented RSA padding: %1", padding);
    }
}

void apply_revert_mode(int revert_mode, unsigned char* data, size_t size) {
    switch (revert_mode) {
        case kRsaRevertReversed:
            std::reverse(data, data + size);
            return;
        case kRsaRevertUnchanged:
            return;
        default:
            throw exc::runtime_exc_t("RSA context failed to handle buffer: incorrect revert buffer value: %1",
                                     revert_mode);
    }
}

evp_pkey_ptr_t decode_key(const COpenSslModule& module, const secure_array_t& input, const char* input_type,
                          int selection, const pem_labels_t& labels) {
    EVP_PKEY* decoded = nullptr;
    std::unique_ptr<OSSL_DECODER_CTX, decoder_ctx_free_t> ctx(
        OSSL_DECODER_CTX_new_for_pkey(&decoded, input_type, nullptr, "RSA", selection, nullptr, nullptr));
    if (!ctx) {
        module.ThrowOpenSslError("No suitable decoders found");
    }
    size_t begin = 0;
    size_t end = input.size();
    if (std::strcmp(input_type, "DER") != 0) {
        size_t header_length = 0;
        begin = find_first_of_lines(input, 0, labels.headers, header_length);
        if (begin == std::string::npos) {
            throw exc::runtime_exc_t("Cannot find %1 key PEM %2", labels.what, "header");
        }
        size_t footer_length = 0;
        const size_t footer = find_first_of_lines(input, begin, labels.footers, footer_length);
        if (footer == std::string::npos) {
            throw exc::runtime_exc_t("Cannot find %1 key PEM %2", labels.what, "footer");
        }
        end = footer + footer_length;
    }
    const unsigned char* data = reinterpret_cast<const unsigned char*>(input.data()) + begin;
    size_t length = end - begin;
    module.CheckResult(OSSL_DECODER_from_data(ctx.get(), &data, &length),
                       "Failed to decode key pair from buffer");
    return evp_pkey_ptr_t(decoded);
}

boost::shared_ptr<secure_array_t> encode_key(const COpenSslModule& module, EVP_PKEY* key, int selection,
                                             const char* output_type, const char* structure,
                                             const char* check_text) {
    const std::string failed = format_message(check_text, output_type);
    std::unique_ptr<OSSL_ENCODER_CTX, encoder_ctx_free_t> ctx(
        OSSL_ENCODER_CTX_new_for_pkey(key, selection, output_type, structure, nullptr));
    if (!ctx) {
        module.ThrowOpenSslError(failed.c_str());
    }
    CBioMem bio;
    bio.Create();
    module.CheckResult(OSSL_ENCODER_to_bio(ctx.get(), bio.Get()), failed.c_str());
    return bio.ReadAll();
}

boost::shared_ptr<secure_array_t> encode_public_key(const COpenSslModule& module, EVP_PKEY* key,
                                                    const char* output_type) {
    return encode_key(module, key, OSSL_KEYMGMT_SELECT_PUBLIC_KEY, output_type, "SubjectPublicKeyInfo",
                      "Can't write RSA %1 public context to BIO.");
}

boost::shared_ptr<CKeySetId> public_key_id(const COpenSslModule& module, const secure_array_t& public_pem) {
    if (public_pem.empty()) {
        throw exc::runtime_exc_t("Invalid RSA public key buffer.");
    }
    return CKeySetId::MakeShared(CalcMd5(module, public_pem));
}

int64_t output_size(EVP_PKEY* key, int length) {
    // In 64 bits: the product does not wrap for lengths near the int range.
    const int64_t size = EVP_PKEY_get_size(key);
    if (size <= 0) {
        throw exc::runtime_exc_t("Failed to get RSA key size");
    }
    return size * (length / size + 1);
}

}  // namespace detail
}  // namespace openssl
}  // namespace crypto
