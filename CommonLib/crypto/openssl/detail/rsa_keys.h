// What the two RSA contexts share (openssl_rsa_context.h): the key handle, the padding and byte
// order codes, the PEM block search and decoders, the encoders and the public key id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <openssl/evp.h>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/key_set_id.h"
#include "CommonLib/crypto/openssl/openssl_module.h"
#include "CommonLib/crypto/openssl/secure_array.h"

namespace crypto {
namespace openssl {
namespace detail {

struct evp_pkey_free_t {
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
// The one key handle a context owns, freed with EVP_PKEY_free.
using evp_pkey_ptr_t = std::unique_ptr<EVP_PKEY, evp_pkey_free_t>;

// The OpenSSL padding of a padding code (kRsaPaddingPkcs1, kRsaPaddingOaep); another code raises
// exc::runtime_exc_t "Unknown or unimplemented RSA padding: %1".
int openssl_padding(int padding);
// Applies a revert mode to `size` bytes in place: reverses them for kRsaRevertReversed, leaves
// them for kRsaRevertUnchanged; another mode raises exc::runtime_exc_t "RSA context failed to
// handle buffer: incorrect revert buffer value: %1".
void apply_revert_mode(int revert_mode, unsigned char* data, size_t size);

// Which half a PEM block search looks for: its header and footer lines in the order they are
// tried, and the word of its message ("private" / "public").
struct pem_labels_t {
    const char* headers[2];
    const char* footers[2];
    const char* what;
};
extern const pem_labels_t kPrivateKeyPem;  // PKCS#8, then PKCS#1 RSA
extern const pem_labels_t kPublicKeyPem;   // SubjectPublicKeyInfo, then PKCS#1 RSA

// The key decoded from `input` ("PEM": the first block found by `labels`, from its header's
// first byte to its footer's last, "Cannot find %2 key PEM header|footer" when there is none;
// "DER": the whole buffer) with key type "RSA" and `selection`. "No suitable decoders found",
// "Failed to decode key pair from buffer".
evp_pkey_ptr_t decode_key(const COpenSslModule& module, const secure_array_t& input, const char* input_type,
                          int selection, const pem_labels_t& labels);

// The key's half of `selection` encoded as `output_type` ("PEM", "DER") in `structure`, read from
// a memory BIO; `check_text` names the failed write ("%1" the output type).
boost::shared_ptr<secure_array_t> encode_key(const COpenSslModule& module, EVP_PKEY* key, int selection,
                                             const char* output_type, const char* structure,
                                             const char* check_text);
// The public half as SubjectPublicKeyInfo in `output_type`; "Can't write RSA %1 public context to
// BIO.".
boost::shared_ptr<secure_array_t> encode_public_key(const COpenSslModule& module, EVP_PKEY* key,
                                                    const char* output_type);
// The MD5 of a public key's SubjectPublicKeyInfo PEM text as a key set id; an empty text raises
// exc::runtime_exc_t "Invalid RSA public key buffer.".
boost::shared_ptr<CKeySetId> public_key_id(const COpenSslModule& module, const secure_array_t& public_pem);

// EVP_PKEY_get_size × (length / that + 1), the room a ciphertext or signature of `length` input
// bytes needs.
int64_t output_size(EVP_PKEY* key, int length);

}  // namespace detail
}  // namespace openssl
}  // namespace crypto
