// The BLAKE3 target is built from the packaged C sources; this checks that the
// build picked a working implementation (the digest of the empty input).
#include <algorithm>
#include <cstdint>
#include <string>

#include <blake3.h>
#include <gtest/gtest.h>

#include "CommonLib/text/hex_text.h"

namespace {

std::string DigestHex(blake3_hasher& hasher) {
    uint8_t out[BLAKE3_OUT_LEN];
    blake3_hasher_finalize(&hasher, out, BLAKE3_OUT_LEN);
    return util::bytes_to_hex(sizeof out, out);
}

std::string Blake3Hex(const std::string& input) {
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, input.data(), input.size());
    return DigestHex(hasher);
}

}  // namespace

TEST(Blake3Sources, DigestOfEmptyInputIsTheReferenceValue) {
    EXPECT_EQ(Blake3Hex(""), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
}

TEST(Blake3Sources, LongInputTakesTheVectorisedPath) {
    // More than one 1 KiB chunk so the SIMD hash-many path runs; compared against the
    // same bytes hashed in small updates, which compress one block at a time.
    std::string input(64 * 1024 + 17, '\0');
    for (size_t i = 0; i < input.size(); ++i) {
        input[i] = static_cast<char>(i % 251);
    }
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    for (size_t i = 0; i < input.size(); i += 7) {
        blake3_hasher_update(&hasher, input.data() + i, std::min<size_t>(7, input.size() - i));
    }
    EXPECT_EQ(Blake3Hex(input), DigestHex(hasher));
}
