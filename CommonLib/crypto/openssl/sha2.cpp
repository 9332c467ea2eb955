/*
 * Computes the four SHA-2 digests with one set of templates, instantiated for 32-bit and for
 * 64-bit words. Input reaches compress either through the state's block buffer or straight from
 * the caller's memory, and compress folds it into the eight hash words that finish later writes
 * out. A state must be started before its first add, and finish leaves it in a padded, compressed
 * form from which no message can go on. The two variants of one word size differ only in the
 * initial hash and in the number of words written.
 */
#include "CommonLib/crypto/openssl/sha2.h"

#include <algorithm>
#include <cstring>

namespace alglib {
namespace calc {

namespace {

// FIPS 180-2, 4.2.2 and 4.2.3: the first 32 (64) bits of the fractional parts of the cube roots
// of the first 64 (80) primes.
constexpr uint32_t kK256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};
// The high halves of the first 64 entries equal kK256, which helps when checking the table; the
// last 16 serve rounds 64 to 79.
constexpr uint64_t kK512[80] = {
    0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull,
    0x3956c25bf348b538ull, 0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull,
    0xd807aa98a3030242ull, 0x12835b0145706fbeull, 0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull,
    0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull, 0xc19bf174cf692694ull,
    0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
    0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull,
    0x983e5152ee66dfabull, 0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull,
    0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull, 0x06ca6351e003826full, 0x142929670a0e6e70ull,
    0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull, 0x53380d139d95b3dfull,
    0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
    0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull,
    0xd192e819d6ef5218ull, 0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull,
    0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull, 0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull,
    0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull, 0x682e6ff3d6b2b8a3ull,
    0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
    0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull,
    0xca273eceea26619cull, 0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull,
    0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull, 0x113f9804bef90daeull, 0x1b710b35131c471bull,
    0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull, 0x431d67c49c100d4cull,
    0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull,
};

// FIPS 180-2, 5.3: the initial hash values.
constexpr uint32_t kInitial224[8] = {
    0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939, 0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4,
};
constexpr uint32_t kInitial256[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};
// The low halves of these words are kInitial224. In the same way the high halves of kInitial512
// are kInitial256.
constexpr uint64_t kInitial384[8] = {
    0xcbbb9d5dc1059ed8ull, 0x629a292a367cd507ull, 0x9159015a3070dd17ull, 0x152fecd8f70e5939ull,
    0x67332667ffc00b31ull, 0x8eb44a8768581511ull, 0xdb0c2e0d64f98fa7ull, 0x47b5481dbefa4fa4ull,
};
constexpr uint64_t kInitial512[8] = {
    0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull, 0xa54ff53a5f1d36f1ull,
    0x510e527fade682d1ull, 0x9b05688c2b3e6c1full, 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull,
};

// n must lie between 1 and the word width minus 1: with n = 0 the left shift would be by the full
// width, which is undefined. For a 32-bit word, rotr(1, 2) is 0x40000000.
template <typename W>
constexpr W rotr(W x, unsigned n) {
    return static_cast<W>((x >> n) | (x << (sizeof(W) * 8 - n)));
}

// What differs between the two word sizes; the feed, the padding and the round structure are
// the same for both.
template <typename State>
struct sha2_traits;

template <>
struct sha2_traits<sha256_state_t> {
    using word_t = uint32_t;
    static constexpr uint32_t kBlock = 64;
    static constexpr uint32_t kLengthField = 8;
    static constexpr int kRounds = 64;
    static const word_t* constants() { return kK256; }
    static word_t big_sigma0(word_t x) { return rotr(x, 2) ^ rotr(x, 13) ^ rotr(x, 22); }
    static word_t big_sigma1(word_t x) { return rotr(x, 6) ^ rotr(x, 11) ^ rotr(x, 25); }
    // The small sigmas end in a plain shift, not a rotation, so the low bits of that term are
    // lost.
    static word_t small_sigma0(word_t x) { return rotr(x, 7) ^ rotr(x, 18) ^ (x >> 3); }
    static word_t small_sigma1(word_t x) { return rotr(x, 17) ^ rotr(x, 19) ^ (x >> 10); }
};

template <>
struct sha2_traits<sha512_state_t> {
    using word_t = uint64_t;
    static constexpr uint32_t kBlock = 128;
    static constexpr uint32_t kLengthField = 16;
    static constexpr int kRounds = 80;
    static const word_t* constants() { return kK512; }
    static word_t big_sigma0(word_t x) { return rotr(x, 28) ^ rotr(x, 34) ^ rotr(x, 39); }
    static word_t big_sigma1(word_t x) { return rotr(x, 14) ^ rotr(x, 18) ^ rotr(x, 41); }
    static word_t small_sigma0(word_t x) { return rotr(x, 1) ^ rotr(x, 8) ^ (x >> 7); }
    static word_t small_sigma1(word_t x) { return rotr(x, 19) ^ rotr(x, 61) ^ (x >> 6); }
};

// Builds the word byte by byte, so neither the host's byte order nor the alignment of the input
// matters. The bytes 61 62 63 80 give 0x61626380.
template <typename W>
W load_big_endian(const unsigned char* bytes) {
    W value = 0;
    for (size_t i = 0; i < sizeof(W); ++i) {
        value = static_cast<W>((value << 8) | bytes[i]);
    }
    return value;
}

// Fills the bytes from the last to the first, as the lowest byte of the value is peeled off first.
template <typename W>
void store_big_endian(W value, unsigned char* bytes) {
    for (size_t i = sizeof(W); i > 0; --i) {
        bytes[i - 1] = static_cast<unsigned char>(value);
        value = static_cast<W>(value >> 8);
    }
}

// Writes only to state->hash, so blocks may point into state->block. The counters total and
// pending are left to the caller.
template <typename State>
void compress(State* state, const unsigned char* blocks, int64_t count) {
    using traits = sha2_traits<State>;
    using word_t = typename traits::word_t;
    const word_t* const k = traits::constants();
    word_t w[traits::kRounds];
    for (int64_t n = 0; n < count; ++n, blocks += traits::kBlock) {
        for (int t = 0; t < 16; ++t) {
            w[t] = load_big_endian<word_t>(blocks + t * sizeof(word_t));
        }
        // Each new word reaches 16 places back, so the first 16 must be loaded before. For example
        // w[16] comes from w[14], w[9], w[1] and w[0]. The sums are meant to wrap at the word
        // size.
        for (int t = 16; t < traits::kRounds; ++t) {
            w[t] = static_cast<word_t>(traits::small_sigma1(w[t - 2]) + w[t - 7] +
                                       traits::small_sigma0(w[t - 15]) + w[t - 16]);
        }
        // The rounds work on copies because the old hash words are still needed for the additions
        // after them.
        word_t a = state->hash[0], b = state->hash[1], c = state->hash[2], d = state->hash[3];
        word_t e = state->hash[4], f = state->hash[5], g = state->hash[6], h = state->hash[7];
        for (int t = 0; t < traits::kRounds; ++t) {
            // Takes the bit of f where e has a 1 and the bit of g where e has a 0.
            const word_t choose = static_cast<word_t>((e & f) ^ (~e & g));
            const word_t majority = static_cast<word_t>((a & b) ^ (a & c) ^ (b & c));
            const word_t t1 = static_cast<word_t>(h + traits::big_sigma1(e) + choose + k[t] + w[t]);
            const word_t t2 = static_cast<word_t>(traits::big_sigma0(a) + majority);
            // The order matters: going from h down to a, each variable takes its neighbour's value
            // before that neighbour is overwritten. In particular e needs the old d, and t1 and t2
            // were computed from the old values.
            h = g;
            g = f;
            f = e;
            e = static_cast<word_t>(d + t1);
            d = c;
            c = b;
            b = a;
            a = static_cast<word_t>(t1 + t2);
        }
        // Adding to the previous hash instead of replacing it chains the blocks together.
        state->hash[0] += a;
        state->hash[1] += b;
        state->hash[2] += c;
        state->hash[3] += d;
        state->hash[4] += e;
        state->hash[5] += f;
        state->hash[6] += g;
        state->hash[7] += h;
    }
}

// The block buffer is not cleared, since pending tells how much of it is valid. The array
// reference makes the compiler insist on eight initial words.
template <typename State, typename W>
void start(State* state, const W (&initial)[8]) {
    state->total = 0;
    state->pending = 0;
    std::copy(initial, initial + 8, state->hash);
}

// On return pending is below the block size again, which the next add and finish rely on. With 60
// bytes pending and 200 new ones in 64-byte blocks, 4 bytes fill the buffer, 3 blocks are
// compressed from the input, 4 bytes stay pending and total grows by 256.
template <typename State>
void add(State* state, const void* data, uint32_t length) {
    constexpr uint32_t kBlock = sha2_traits<State>::kBlock;
    if (length == 0) {
        return;  // the data pointer may be null then
    }
    const auto* input = static_cast<const unsigned char*>(data);
    const uint32_t pending = state->pending;
    const uint32_t taken = std::min(length, kBlock - pending);
    std::memcpy(state->block + pending, input, taken);
    // The sum is made in 64 bits because 32 could wrap: 10 pending bytes plus a length of
    // 4294967290 would give 4 and look like a partial block.
    if (static_cast<uint64_t>(pending) + length < kBlock) {
        state->pending = pending + length;
        return;
    }
    // The buffer is exactly full here, and it must be compressed before the rest of the input to
    // keep the message order.
    compress(state, state->block, 1);
    const unsigned char* const rest = input + taken;
    const uint64_t left = length - taken;
    const uint64_t blocks = left / kBlock;
    compress(state, rest, static_cast<int64_t>(blocks));
    const uint64_t tail = left % kBlock;
    // The buffer's old bytes are already in the hash, so the tail starts at its beginning.
    std::memcpy(state->block, rest + blocks * kBlock, tail);
    state->pending = static_cast<uint32_t>(tail);
    // The extra block is the one completed in the buffer.
    state->total += (blocks + 1) * kBlock;
}

// Pads in the buffer itself and writes the first output_words hash words, so digest needs room for
// output_words times the word size.
template <typename State>
void finish(State* state, unsigned char* digest, int output_words) {
    using traits = sha2_traits<State>;
    using word_t = typename traits::word_t;
    constexpr uint32_t kBlock = traits::kBlock;
    const uint64_t message_bytes = state->total + state->pending;
    // The 0x80 marker and the length field must fit behind the pending bytes. With 64-byte blocks,
    // 55 pending bytes still fit (55 + 1 + 8 = 64), while 56 need a second block; with 128-byte
    // blocks the limit is 111.
    const uint32_t final_blocks = state->pending < kBlock - traits::kLengthField ? 1 : 2;
    unsigned char* const end = state->block + final_blocks * kBlock;
    // Zeroing comes first, as it would wipe the marker and the length if done later. It also
    // removes bytes that earlier blocks left in the buffer.
    std::memset(state->block + state->pending, 0, final_blocks * kBlock - state->pending);
    state->block[state->pending] = 0x80;
    // The length in bits fills the low 8 bytes of the length field; the high ones stay zero.
    store_big_endian<uint64_t>(message_bytes * 8, end - 8);
    compress(state, state->block, final_blocks);
    for (int i = 0; i < output_words; ++i) {
        store_big_endian<word_t>(state->hash[i], digest + i * sizeof(word_t));
    }
}

// start, add and finish on a local state.
template <typename State, typename W>
void oneshot(const W (&initial)[8], int output_words, const void* data, uint32_t length,
             unsigned char* digest) {
    // With length 0 add returns at once, so data may be null, and finish hashes the padding of an
    // empty message.
    State state;
    start(&state, initial);
    add(&state, data, length);
    finish(&state, digest, output_words);
}

}  // namespace

void sha224_start(sha256_state_t* state) {
    start(state, kInitial224);
}
void sha224_add(sha256_state_t* state, const void* data, uint32_t length) {
    add(state, data, length);
}
void sha224_finish(sha256_state_t* state, unsigned char* digest) {
    // Seven 32-bit words make 28 bytes. The start must be the SHA-224 one too, since the state
    // does not record its variant.
    finish(state, digest, 7);
}
void sha224_oneshot(const void* data, uint32_t length, unsigned char* digest) {
    oneshot<sha256_state_t>(kInitial224, 7, data, length, digest);
}

void sha256_start(sha256_state_t* state) {
    start(state, kInitial256);
}
void sha256_add(sha256_state_t* state, const void* data, uint32_t length) {
    add(state, data, length);
}
void sha256_finish(sha256_state_t* state, unsigned char* digest) {
    finish(state, digest, 8);
}
void sha256_oneshot(const void* data, uint32_t length, unsigned char* digest) {
    oneshot<sha256_state_t>(kInitial256, 8, data, length, digest);
}

void sha384_start(sha512_state_t* state) {
    start(state, kInitial384);
}
void sha384_add(sha512_state_t* state, const void* data, uint32_t length) {
    add(state, data, length);
}
void sha384_finish(sha512_state_t* state, unsigned char* digest) {
    // Six 64-bit words make 48 bytes; the last two hash words are dropped.
    finish(state, digest, 6);
}
void sha384_oneshot(const void* data, uint32_t length, unsigned char* digest) {
    oneshot<sha512_state_t>(kInitial384, 6, data, length, digest);
}

void sha512_start(sha512_state_t* state) {
    start(state, kInitial512);
}
void sha512_add(sha512_state_t* state, const void* data, uint32_t length) {
    add(state, data, length);
}
void sha512_finish(sha512_state_t* state, unsigned char* digest) {
    finish(state, digest, 8);
}
void sha512_oneshot(const void* data, uint32_t length, unsigned char* digest) {
    oneshot<sha512_state_t>(kInitial512, 8, data, length, digest);
}

// Needs hash words that are already set, for instance by a start. It does not advance total, so
// blocks passed here in the middle of an add sequence would be missing from the length that finish
// encodes.
void sha256_compress(sha256_state_t* state, const unsigned char* blocks, int64_t count) {
    compress(state, blocks, count);
}
void sha512_compress(sha512_state_t* state, const unsigned char* blocks, int64_t count) {
    compress(state, blocks, count);
}

}  // namespace calc
}  // namespace alglib
