// The SHA-2 family of FIPS 180-2 (Secure Hash Standard): SHA-224, SHA-256, SHA-384 and SHA-512
// as plain functions over a state record the caller owns. Nothing is allocated and OpenSSL is
// not involved, so the digests work the same in every provider mode.
//
//   alglib::calc::sha256_state_t state;
//   alglib::calc::sha256_start(&state);
//   alglib::calc::sha256_add(&state, "ab", 2);
//   alglib::calc::sha256_add(&state, "c", 1);
//   unsigned char digest[alglib::calc::kSha256DigestSize];
//   alglib::calc::sha256_finish(&state, digest);          // the SHA-256 of "abc"
//
// Lengths are 32-bit per call; a message of any 64-bit length is fed in several calls. A state
// is used by one thread at a time; the functions keep no other state and never fail.
#pragma once

#include <cstdint>

namespace alglib {
namespace calc {

constexpr uint32_t kSha224DigestSize = 28;
constexpr uint32_t kSha256DigestSize = 32;
constexpr uint32_t kSha384DigestSize = 48;
constexpr uint32_t kSha512DigestSize = 64;

// The state of SHA-224 and SHA-256 (64-byte blocks, 32-bit words).
struct sha256_state_t {
    // Message bytes already compressed (whole blocks).
    uint64_t total;
    // Bytes waiting in `block` (0 to 63).
    uint32_t pending;
    // Room for two blocks: the end of a message may need two.
    unsigned char block[128];
    uint32_t hash[8];
};

// The state of SHA-384 and SHA-512 (128-byte blocks, 64-bit words).
struct sha512_state_t {
    uint64_t total;
    // Bytes waiting in `block` (0 to 127).
    uint32_t pending;
    unsigned char block[256];
    uint64_t hash[8];
};

// start: the variant's initial hash value, nothing pending. add: appends message bytes (whole
// blocks of the input are compressed in place, only a partial block is copied). finish: pads,
// compresses the last block or two and writes the digest (28, 32, 48 or 64 bytes) to `digest`;
// the state is not reset (start it again for the next message). oneshot: all three on a local
// state.
void sha224_start(sha256_state_t* state);
void sha224_add(sha256_state_t* state, const void* data, uint32_t length);
void sha224_finish(sha256_state_t* state, unsigned char* digest);
void sha224_oneshot(const void* data, uint32_t length, unsigned char* digest);

void sha256_start(sha256_state_t* state);
void sha256_add(sha256_state_t* state, const void* data, uint32_t length);
void sha256_finish(sha256_state_t* state, unsigned char* digest);
void sha256_oneshot(const void* data, uint32_t length, unsigned char* digest);

void sha384_start(sha512_state_t* state);
void sha384_add(sha512_state_t* state, const void* data, uint32_t length);
void sha384_finish(sha512_state_t* state, unsigned char* digest);
void sha384_oneshot(const void* data, uint32_t length, unsigned char* digest);

void sha512_start(sha512_state_t* state);
void sha512_add(sha512_state_t* state, const void* data, uint32_t length);
void sha512_finish(sha512_state_t* state, unsigned char* digest);
void sha512_oneshot(const void* data, uint32_t length, unsigned char* digest);

// The compression function of `count` consecutive blocks (64 or 128 bytes each, message words
// read big-endian) into the state's hash words; a count of 0 or less does nothing. SHA-224
// shares the first, SHA-384 the second.
void sha256_compress(sha256_state_t* state, const unsigned char* blocks, int64_t count);
void sha512_compress(sha512_state_t* state, const unsigned char* blocks, int64_t count);

}  // namespace calc
}  // namespace alglib
