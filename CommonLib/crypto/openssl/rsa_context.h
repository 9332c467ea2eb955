// crypto::IRsaPrivateContext and crypto::IRsaPublicContext: the owner's and the peer's side of
// one RSA key pair, exchanging keys as key sets (key_set.h) whose keys are PEM texts. The
// implementations are crypto::openssl::CRsaPrivateKeyContext and CRsaPublicKeyContext
// (openssl_rsa_context.h), made by the factories below:
//
//   auto owner = crypto::CreateRsaPrivateContext(2048);
//   boost::shared_ptr<crypto::CKeySet> pair = owner->GenerateKeySet(L"agent", crypto::kRoleAgent);
//   auto peer = crypto::CreateRsaPublicContext();
//   peer->ImportPem(pair->FindKey(crypto::enPublicKey)->GetBlob(), L"agent", crypto::kRoleAgent, created);
//   peer->Encrypt(crypto::kRsaPaddingOaep, in, n, out);   // out: peer->GetOutputSize(n) bytes
//   owner->Decrypt(crypto::kRsaPaddingOaep, out, written, plain);
//
// New code: use OAEP (kRsaPaddingOaep) for encryption and VerifySha256 for signatures. PKCS#1
// v1.5 encryption (the contexts' default padding, kRsaPaddingPkcs1) is open to padding-oracle
// attacks, and SHA-1 (Sign, VerifySha1) and MD5 (VerifyMd5) signatures are broken or weakened; they
// are here for peers that speak them, and they come from a non-FIPS provider ("fips=no") also in
// FIPS mode.
//
// Byte order: ciphertexts and signatures can travel least significant byte first. A context's
// revert mode (kRsaRevertReversed, the default, or kRsaRevertUnchanged) applies to the ciphertext
// Encrypt produces and Decrypt takes; Sign and the Verify calls take a byte order argument (1:
// reversed, anything else OpenSSL's big-endian order).
//
// Failures: OpenSSL's raise crypto::openssl::COpenSslExc with the operation's check text and
// OpenSSL's error queue, what a context finds itself exc::runtime_exc_t; each operation adds its
// trace line. A key that is not there: "RSA private context not initialized." / "RSA public
// context not initialized.". Lengths that do not fit an int raise the cast error "Unable to cast
// value from [%1] to [%2]. Value: [%3]".
//
// No lock: a context belongs to one user at a time. Key sets handed out hold PEM copies of the
// key, independent of the context.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/key_set.h"
#include "CommonLib/crypto/openssl/key_set_id.h"
#include "CommonLib/crypto/openssl/secure_array.h"
#include "CommonLib/text/filetime.h"

namespace crypto {

// Padding codes. Others are refused: "Unknown or unimplemented RSA padding: %1".
enum ERsaPadding : int {
    kRsaPaddingPkcs1 = 1,  // PKCS#1 v1.5 encryption padding: for existing peers only
    kRsaPaddingOaep = 2,   // OAEP, OpenSSL's defaults (SHA-1, MGF1 with SHA-1, empty label)
};

// Revert modes: the byte order of ciphertexts. Others are refused when a ciphertext is handled:
// "RSA context failed to handle buffer: incorrect revert buffer value: %1".
enum ERsaRevertMode : int {
    kRsaRevertReversed = 0,  // least significant byte first
    kRsaRevertUnchanged = 1,
};

// Key buffer formats of the exports. Others: "Unknown or unimplemented key buffer format: %1".
enum ERsaKeyBufferFormat : int {
    kRsaKeyDer = 1,  // private: PKCS#8 PrivateKeyInfo; public: SubjectPublicKeyInfo
    kRsaKeyPem = 2,  // private: PKCS#1 "RSA PRIVATE KEY"; public: SubjectPublicKeyInfo "PUBLIC KEY"
    kRsaKeyPemAlternative =
        3,  // private: PKCS#8 "PRIVATE KEY"; public: PKCS#1 "RSA PUBLIC KEY" (private side)
};

class IRsaPrivateContext {
public:
    virtual ~IRsaPrivateContext() = default;

    // Replaces the key with a new pair of the context's size (public exponent 65537) and returns
    // its key set: algorithm kAlgorithmRsa, a key of type enPrivateKey (PKCS#1 PEM), one of type
    // enPublicKey (SubjectPublicKeyInfo PEM), the public key id (the MD5 of that public PEM) and
    // the current time. Trace line "Failed to generate RSA keys.".
    virtual boost::shared_ptr<CKeySet> GenerateKeySet(const std::wstring& description, int role) = 0;
    // Replaces the key with the one of the first PEM block of `pem` ("PRIVATE KEY" looked for
    // first, then "RSA PRIVATE KEY"; text around the block is ignored) and returns its key set as
    // GenerateKeySet does, with the given time. "Cannot find private key PEM header" / "Cannot
    // find private key PEM footer", OpenSSL's "Failed to decode key pair from buffer"; trace line
    // "Failed to create RSA private key from PEM content.".
    virtual boost::shared_ptr<CKeySet> ImportKeySet(const secure_array_t& pem,
                                                    const std::wstring& description, int role,
                                                    const FILETIME& creation_time) = 0;
    // The same decoding, but the key set takes the given id (16 bytes, else CKeySetId's error)
    // and one enPrivateKey key holding the PEM bytes as given; no public key.
    virtual boost::shared_ptr<CKeySet> ImportKeySet(const std::vector<unsigned char>& id,
                                                    const boost::shared_ptr<secure_array_t>& pem,
                                                    const std::wstring& description, int role,
                                                    const FILETIME& creation_time) = 0;
    // A key set of algorithm kAlgorithmRsa with the id and values and no keys; the context's key is
    // not touched. An empty id: "Invalid keyset Id.".
    virtual boost::shared_ptr<CKeySet> MakeEmptyKeySet(const std::vector<unsigned char>& id,
                                                       const std::wstring& description, int role,
                                                       const FILETIME& creation_time) = 0;
    // The private or public half in a format of ERsaKeyBufferFormat. Trace lines "Failed to get
    // private key buffer from private RSA context." / "Failed to get public key buffer from
    // private RSA context.".
    virtual boost::shared_ptr<secure_array_t> ExportPrivateKey(int format) = 0;
    virtual boost::shared_ptr<secure_array_t> ExportPublicKey(int format) = 0;
    // The room Decrypt and Sign need for `length` input bytes: the modulus size times
    // (length / modulus size + 1).
    virtual int64_t GetOutputSize(int length) = 0;
    // Decrypts `length` bytes (in the context's byte order) into `out` (GetOutputSize(length) bytes
    // of room) with the context's padding or the given one; returns the plain text's length.
    // A ciphertext that does not open: "RSA decryption failure". Trace line "Failed to decrypt
    // buffer using RSA algorithm, buffer size '%1'.".
    virtual int Decrypt(const void* in, int length, void* out) = 0;
    virtual int Decrypt(int padding, const void* in, int length, void* out) = 0;
    // The PKCS#1 v1.5 SHA-1 signature of the data into `out` (GetOutputSize(length) bytes of
    // room), reversed when `byte_order` is 1; returns its length. Trace line "Failed to get
    // message signature using RSA algorithm, buffer size '%1'.".
    virtual int Sign(const void* data, int length, void* out, int byte_order) = 0;
    // Releases the key.
    virtual void Reset() = 0;
};

class IRsaPublicContext {
public:
    virtual ~IRsaPublicContext() = default;

    // From the set's enPublicKey key (ImportPem with the set's values; the id is then the public
    // key id, whatever the set carried), or without a key, taking the set's id and values. An
    // empty pointer: "KeySet pointer not initialized". Trace line "Failed create RSA public key
    // from PEM content.".
    virtual void InitFromKeySet(const boost::shared_ptr<CKeySet>& key_set) = 0;
    // The key of the first PEM block ("PUBLIC KEY" looked for first, then "RSA PUBLIC KEY"):
    // "Cannot find public key PEM header" / "... footer", "Failed to decode key pair from buffer";
    // the values replace the context's. Trace line "Failed create RSA public key from PEM
    // content.".
    virtual void ImportPem(const secure_array_t& pem, const std::wstring& description, int role,
                           const FILETIME& creation_time) = 0;
    // The key of a DER SubjectPublicKeyInfo; the role stays as it was. Trace line "Failed to
    // create RSA public key from DER content.".
    virtual void ImportDer(const secure_array_t& der, const std::wstring& description,
                           const FILETIME& creation_time) = 0;
    // No key, the id of the 16 bytes (else CKeySetId's error) and the values.
    virtual void InitWithoutKey(const std::vector<unsigned char>& id, const std::wstring& description,
                                int role, const FILETIME& creation_time) = 0;
    // kRsaKeyDer or kRsaKeyPem (both SubjectPublicKeyInfo). Trace line "Failed to get public key
    // buffer from public RSA context.".
    virtual boost::shared_ptr<secure_array_t> ExportPublicKey(int format) = 0;
    // The room Encrypt needs: the modulus size times (length / modulus size + 1).
    virtual int64_t GetOutputSize(int length) = 0;
    // Encrypts `length` bytes into `out` (GetOutputSize(length) bytes of room) with the context's
    // padding or the given one (new code: kRsaPaddingOaep), in the context's byte order; returns
    // the ciphertext's length. Trace line "Failed to encrypt buffer using RSA algorithm, buffer
    // size '%1'.".
    virtual int Encrypt(const void* in, int length, void* out) = 0;
    virtual int Encrypt(int padding, const void* in, int length, void* out) = 0;
    // Whether `signature` (reversed first when `byte_order` is 1) is the PKCS#1 v1.5 signature of
    // the data with the digest; a signature that does not match is false, no error. Trace lines
    // "Failed to verify message signature using RSA algorithm (SHA1|MD5|SHA256), buffer size
    // '%1'.". New code: VerifySha256.
    virtual bool VerifySha1(const void* data, int length, const void* signature, uint32_t signature_length,
                            int byte_order) = 0;
    virtual bool VerifyMd5(const void* data, int length, const void* signature, uint32_t signature_length,
                           int byte_order) = 0;
    virtual bool VerifySha256(const void* data, int length, const void* signature, uint32_t signature_length,
                              int byte_order) = 0;
    // Releases the key, empties the description, zeroes the time and drops the id; role,
    // padding and revert mode stay.
    virtual void Reset() = 0;
    // The id: the one given, or the public key id computed from the key (and kept).
    virtual boost::shared_ptr<CKeySetId> GetKeySetId() = 0;
    virtual std::wstring GetDescription() = 0;
    virtual int GetRole() = 0;
    virtual FILETIME GetCreationTime() = 0;
    // The key set of the context (its public key, if any, as its one key) in binary form.
    virtual boost::shared_ptr<secure_array_t> Serialize() = 0;
    // The key set of the context without keys.
    virtual boost::shared_ptr<CKeySet> ToKeySet() = 0;
    // InitFromKeySet of the key set in binary form. A null or empty buffer: "Failed to biserial
    // public key, buffer null or empty.".
    virtual void Deserialize(const boost::shared_ptr<secure_array_t>& key_set) = 0;
    virtual bool IsInitialized() = 0;
};

// A private context of 4096 bits, or of `bits`, with padding kRsaPaddingPkcs1 and revert mode
// kRsaRevertReversed; no key yet.
boost::shared_ptr<IRsaPrivateContext> CreateRsaPrivateContext();
boost::shared_ptr<IRsaPrivateContext> CreateRsaPrivateContext(int bits);
// A public context with padding kRsaPaddingPkcs1 and revert mode kRsaRevertReversed; no key yet.
boost::shared_ptr<IRsaPublicContext> CreateRsaPublicContext();

}  // namespace crypto
