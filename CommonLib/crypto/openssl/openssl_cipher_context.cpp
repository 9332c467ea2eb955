#include "CommonLib/crypto/openssl/openssl_cipher_context.h"

#include <limits>
#include <string>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"

namespace crypto {
namespace openssl {

namespace {

// The fixed texts of one direction.
struct direction_texts_t {
    const char* name;
    const char* init;
    const char* update;
    const char* final;
};

const direction_texts_t kEncryptTexts{"Encrypt", "Failed to initialize AES Encrypt context.",
                                      "Failed to update AES Encrypt context.",
                                      "Failed to final AES Encrypt context."};
const direction_texts_t kDecryptTexts{"Decrypt", "Failed to initialize AES Decrypt context.",
                                      "Failed to update AES Decrypt context.",
                                      "Failed to final AES Decrypt context."};

unsigned char* bytes_at(void* out, int64_t offset) {
    return static_cast<unsigned char*>(out) + offset;
}

const unsigned char* input(const void* in) {
    return static_cast<const unsigned char*>(in);
}

void require_whole_blocks(int64_t length, int block) {
    if (block > 0 && length % block != 0) {
        throw exc::runtime_exc_t(
            "Invalid buffer size '%1'. In the mode without padding size should be a multiple of '%2'", length,
            block);
    }
}

}  // namespace

COpenSslCipherContext::COpenSslCipherContext(const boost::shared_ptr<CKeySet>& key_set, bool padding)
    : key_set_(key_set), padding_(padding) {
    if (key_set_) {
        cipher_ = boost::make_shared<CEvpCipher>(key_set_->GetAlgorithm());
    }
}

COpenSslCipherContext::COpenSslCipherContext(int algorithm_id, bool padding)
    : cipher_(boost::make_shared<CEvpCipher>(algorithm_id)), padding_(padding) {}

// The EVP contexts go first (their deleters reset and free them), then the key material.
COpenSslCipherContext::~COpenSslCipherContext() {
    encrypt_ctx_.reset();
    decrypt_ctx_.reset();
}

const COpenSslModule& COpenSslCipherContext::module() {
    if (!module_) {
        module_ = COpenSslModule::Instance();
    }
    return *module_;
}

const CEvpCipher& COpenSslCipherContext::cipher() const {
    if (!cipher_) {
        throw exc::runtime_exc_t("EvpCipher is not initialized.");
    }
    return *cipher_;
}

const CAesKeyIVBlob& COpenSslCipherContext::key_iv() {
    if (key_iv_) {
        return *key_iv_;
    }
    try {
        if (!key_set_) {
            throw exc::runtime_exc_t("KeySet is not initialized.");
        }
        const boost::shared_ptr<CKey> key = key_set_->FindKey(enAESIVKey);
        if (!key) {
            throw exc::runtime_exc_t("KeySet does not contain AESIVKey entry.");
        }
        key_iv_ = key->GetAesKeyIV();
        return *key_iv_;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("There is no AES key/initialization vector in cipher context. KeySet: '%1'.",
                                key_set_ ? key_set_->ToString() : std::string("null"), e);
    }
}

EVP_CIPHER_CTX* COpenSslCipherContext::init_direction(direction_t direction) {
    const direction_texts_t& texts = direction == direction_t::kEncrypt ? kEncryptTexts : kDecryptTexts;
    boost::shared_ptr<EVP_CIPHER_CTX>& slot =
        direction == direction_t::kEncrypt ? encrypt_ctx_ : decrypt_ctx_;
    if (!slot) {
        EVP_CIPHER_CTX* const created = EVP_CIPHER_CTX_new();
        if (created == nullptr) {
            throw exc::runtime_exc_t(
                "Failed to initialize {} context: context had not been created before the init call.",
                texts.name);
        }
        slot.reset(created, &EVP_CIPHER_CTX_free);
        module().CheckResult(EVP_CIPHER_CTX_reset(created), texts.init);
    }
    EVP_CIPHER_CTX* const ctx = slot.get();
    const CAesKeyIVBlob& material = key_iv();
    const EVP_CIPHER* const evp = cipher().GetCipher();
    // OpenSSL reads the cipher's full key and IV lengths from the pointers: shorter arrays, as a
    // key set from outside may carry, must not reach it.
    if (evp != nullptr) {
        const size_t key_length = static_cast<size_t>(EVP_CIPHER_get_key_length(evp));
        const size_t iv_length = static_cast<size_t>(EVP_CIPHER_get_iv_length(evp));
        if (material.GetKeySize() < key_length) {
            throw exc::runtime_exc_t("Unexpected AES key size '%1' (expected: '%2').", material.GetKeySize(),
                                     key_length);
        }
        if (material.GetIvSize() != 0 && material.GetIvSize() < iv_length) {
            throw exc::runtime_exc_t("Unexpected AES initialization vector size '%1' (expected: '%2').",
                                     material.GetIvSize(), iv_length);
        }
    }
    const int result =
        direction == direction_t::kEncrypt
            ? EVP_EncryptInit_ex(ctx, evp, nullptr, material.GetKeyData(), material.GetIvData())
            : EVP_DecryptInit_ex(ctx, evp, nullptr, material.GetKeyData(), material.GetIvData());
    module().CheckResult(result, texts.init);
    if (!padding_) {
        module().CheckResult(EVP_CIPHER_CTX_set_padding(ctx, 0), "Failed to set padding of cipher context.");
    }
    return ctx;
}

EVP_CIPHER_CTX* COpenSslCipherContext::continue_direction(direction_t direction) {
    const boost::shared_ptr<EVP_CIPHER_CTX>& slot =
        direction == direction_t::kEncrypt ? encrypt_ctx_ : decrypt_ctx_;
    return slot ? slot.get() : init_direction(direction);
}

int COpenSslCipherContext::Encrypt(const void* in, int length, void* out) {
    try {
        // A negative count would reach OpenSSL as a huge unsigned one.
        range_cast<size_t>(length);
        if (!padding_) {
            require_whole_blocks(length, cipher().GetAlgInfo()->GetBlockSize());
        }
        EVP_CIPHER_CTX* const ctx = init_direction(direction_t::kEncrypt);
        // The count written must fit the int result: one block more than the input with padding.
        range_cast<int>(GetEncryptedSize(length));
        int updated = 0;
        module().CheckResult(EVP_EncryptUpdate(ctx, bytes_at(out, 0), &updated, input(in), length),
                             kEncryptTexts.update);
        if (!padding_) {
            return updated;
        }
        int finished = 0;
        module().CheckResult(EVP_EncryptFinal_ex(ctx, bytes_at(out, updated), &finished),
                             kEncryptTexts.final);
        return updated + finished;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to encrypt buffer using AES algorithm, buffer size '%1'.",
                                std::to_string(length), e);
    }
}

int COpenSslCipherContext::Decrypt(const void* in, int length, void* out) {
    try {
        range_cast<size_t>(length);
        EVP_CIPHER_CTX* const ctx = init_direction(direction_t::kDecrypt);
        // Without padding OpenSSL would keep a trailing partial block back unreported; no
        // ciphertext of this context has one.
        if (!padding_) {
            require_whole_blocks(length, cipher().GetAlgInfo()->GetBlockSize());
        }
        int updated = 0;
        module().CheckResult(EVP_DecryptUpdate(ctx, bytes_at(out, 0), &updated, input(in), length),
                             kDecryptTexts.update);
        if (!padding_) {
            return updated;
        }
        int finished = 0;
        module().CheckResult(EVP_DecryptFinal_ex(ctx, bytes_at(out, updated), &finished),
                             kDecryptTexts.final);
        return updated + finished;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to decrypt buffer using AES algorithm, buffer size '%1'.",
                                std::to_string(length), e);
    }
}

namespace {

// The array forms of both directions over either array kind.
template <typename Array, typename Call>
boost::shared_ptr<Array> transform_array(ICipherContext& context, const boost::shared_ptr<Array>& in,
                                         const char* trace, Call call) {
    const uint64_t size = in ? in->size() : 0;
    try {
        const int length = range_cast<int>(size);
        auto out = boost::make_shared<Array>(range_cast<size_t>(context.GetEncryptedSize(length)));
        const int written = call(size == 0 ? nullptr : in->data(), length, out->data());
        out->resize(static_cast<size_t>(written));
        return out;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(trace, std::to_string(size), e);
    }
}

const char kEncryptArrayTrace[] = "Failed to encrypt buffer using AES algorithm, buffer size '%1'.";
const char kDecryptArrayTrace[] = "Failed to decrypt buffer using AES algorithm, buffer size '%1'.";

}  // namespace

boost::shared_ptr<secure_array_t> COpenSslCipherContext::Encrypt(
    const boost::shared_ptr<secure_array_t>& in) {
    return transform_array(*this, in, kEncryptArrayTrace,
                           [this](const void* data, int n, void* out) { return Encrypt(data, n, out); });
}

boost::shared_ptr<cnt::array_t<char>> COpenSslCipherContext::Encrypt(
    const boost::shared_ptr<cnt::array_t<char>>& in) {
    return transform_array(*this, in, kEncryptArrayTrace,
                           [this](const void* data, int n, void* out) { return Encrypt(data, n, out); });
}

boost::shared_ptr<secure_array_t> COpenSslCipherContext::Decrypt(
    const boost::shared_ptr<secure_array_t>& in) {
    return transform_array(*this, in, kDecryptArrayTrace,
                           [this](const void* data, int n, void* out) { return Decrypt(data, n, out); });
}

boost::shared_ptr<cnt::array_t<char>> COpenSslCipherContext::Decrypt(
    const boost::shared_ptr<cnt::array_t<char>>& in) {
    return transform_array(*this, in, kDecryptArrayTrace,
                           [this](const void* data, int n, void* out) { return Decrypt(data, n, out); });
}

int64_t COpenSslCipherContext::GetEncryptedSize(int length) {
    const int64_t block = cipher().GetAlgInfo()->GetBlockSize();
    // In 64 bits: near INT_MAX the padded size passes the int range, and callers that refuse such
    // sizes must see it rather than a wrapped value.
    return block * (length / block + (padding_ ? 1 : 0));
}

boost::shared_ptr<CAlgInfo> COpenSslCipherContext::GetAlgInfo() {
    return cipher().GetAlgInfo();
}

size_t COpenSslCipherContext::GetStreamOutputSize(size_t length) {
    const uint64_t block = static_cast<uint64_t>(cipher().GetAlgInfo()->GetBlockSize());
    return static_cast<size_t>((length / block + 1) * block);
}

void COpenSslCipherContext::BeginEncrypt() {
    try {
        init_direction(direction_t::kEncrypt);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to start stream encryption using AES algorithm.", e);
    }
}

int64_t COpenSslCipherContext::EncryptUpdate(const void* in, size_t length, void* out) {
    try {
        const int count = range_cast<int>(length);
        EVP_CIPHER_CTX* const ctx = continue_direction(direction_t::kEncrypt);
        int written = 0;
        module().CheckResult(EVP_EncryptUpdate(ctx, bytes_at(out, 0), &written, input(in), count),
                             kEncryptTexts.update);
        return written;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to encrypt stream buffer using AES algorithm, buffer size '%1'.",
                                std::to_string(length), e);
    }
}

int64_t COpenSslCipherContext::EncryptFinal(const void* in, size_t length, void* out) {
    try {
        const int count = range_cast<int>(length);
        EVP_CIPHER_CTX* const ctx = continue_direction(direction_t::kEncrypt);
        int updated = 0;
        if (in != nullptr && count != 0) {
            module().CheckResult(EVP_EncryptUpdate(ctx, bytes_at(out, 0), &updated, input(in), count),
                                 kEncryptTexts.update);
        }
        int finished = 0;
        module().CheckResult(EVP_EncryptFinal_ex(ctx, bytes_at(out, updated), &finished),
                             kEncryptTexts.final);
        return static_cast<int64_t>(updated) + finished;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to finalize stream encryption using AES algorithm, buffer size '%1'.",
                                std::to_string(length), e);
    }
}

void COpenSslCipherContext::BeginDecrypt() {
    try {
        init_direction(direction_t::kDecrypt);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to decrypt buffer using AES algorithm.", e);
    }
}

int64_t COpenSslCipherContext::DecryptUpdate(const void* in, size_t length, void* out) {
    try {
        const int count = range_cast<int>(length);
        EVP_CIPHER_CTX* const ctx = continue_direction(direction_t::kDecrypt);
        int written = 0;
        module().CheckResult(EVP_DecryptUpdate(ctx, bytes_at(out, 0), &written, input(in), count),
                             kDecryptTexts.update);
        return written;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to decrypt buffer using AES algorithm, buffer size '%1'.",
                                std::to_string(length), e);
    }
}

int64_t COpenSslCipherContext::DecryptFinal(const void* in, size_t length, void* out) {
    try {
        const int count = range_cast<int>(length);
        EVP_CIPHER_CTX* const ctx = continue_direction(direction_t::kDecrypt);
        int updated = 0;
        module().CheckResult(EVP_DecryptUpdate(ctx, bytes_at(out, 0), &updated, input(in), count),
                             kDecryptTexts.update);
        int finished = 0;
        module().CheckResult(EVP_DecryptFinal_ex(ctx, bytes_at(out, updated), &finished),
                             kDecryptTexts.final);
        return static_cast<int64_t>(updated) + finished;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to finalize stream decryption using AES algorithm.", e);
    }
}

}  // namespace openssl

boost::shared_ptr<ICipherContext> CreateCipherContext(int algorithm_id, bool padding) {
    return boost::make_shared<openssl::COpenSslCipherContext>(algorithm_id, padding);
}

boost::shared_ptr<ICipherContext> CreateCipherContext(const boost::shared_ptr<CKeySet>& key_set,
                                                      bool padding) {
    return boost::make_shared<openssl::COpenSslCipherContext>(key_set, padding);
}

boost::shared_ptr<IStreamCipherContext> CreateCipherContext(const boost::shared_ptr<CKeySet>& key_set) {
    return boost::make_shared<openssl::COpenSslCipherContext>(key_set, true);
}

}  // namespace crypto
