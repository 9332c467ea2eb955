// The BLAKE3 target is built from the packaged C sources; this checks that the
// build picked a working implementation (the digest of the empty input).
#include <cstdint>
#include <cstdio>
#include <string>

#include <blake3.h>
#include <gtest/gtest.h>

namespace {

std::string Blake3Hex(const std::string& input) {
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, input.data(), input.size());
    uint8_t out[BLAKE3_OUT_LEN];
    blake3_hasher_finalize(&hasher, out, BLAKE3_OUT_LEN);
    std::string hex;
    char buf[3];
    for (uint8_t b : out) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        hex += buf;
    }
    return hex;
}

}  // namespace

TEST(Blake3Sources, DigestOfEmptyInputIsTheReferenceValue) {
    EXPECT_EQ(Blake3Hex(""), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
}

TEST(Blake3Sources, LongInputTakesTheVectorisedPath) {
    // More than one 1 KiB chunk so the SIMD hash-many path runs; compared against the
    // same bytes hashed in small updates, which stays on the portable compressor.
    std::string input(64 * 1024 + 17, '\0');
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<char>(i % 251);
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    for (size_t i = 0; i < input.size(); i += 7) {
        blake3_hasher_update(&hasher, input.data() + i, std::min<size_t>(7, input.size() - i));
    }
    uint8_t out[BLAKE3_OUT_LEN];
    blake3_hasher_finalize(&hasher, out, BLAKE3_OUT_LEN);
    std::string hex;
    char buf[3];
    for (uint8_t b : out) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        hex += buf;
    }
    EXPECT_EQ(Blake3Hex(input), hex);
}
