#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/crypto/openssl/sha2.h"
#include "digest_test_support.h"

namespace {

namespace calc = alglib::calc;
using test_support::lower_hex;

// The four variants behind one signature, so that each table row names its variant.
struct sha2_variant_t {
    const char* name;
    uint32_t size;
    void (*oneshot)(const void*, uint32_t, unsigned char*);
    // start, then add the pieces of `piece` bytes each (the last one shorter), then finish.
    std::string (*in_pieces)(const std::string& message, size_t piece);
};

template <typename State, void (*Start)(State*), void (*Add)(State*, const void*, uint32_t),
          void (*Finish)(State*, unsigned char*), uint32_t Size>
std::string sha2_in_pieces(const std::string& message, size_t piece) {
    State state;
    Start(&state);
    for (size_t done = 0; done < message.size(); done += piece) {
        const size_t n = std::min(piece, message.size() - done);
        Add(&state, message.data() + done, static_cast<uint32_t>(n));
    }
    unsigned char digest[64];
    Finish(&state, digest);
    return lower_hex(digest, Size);
}

const sha2_variant_t kSha224{
    "SHA-224", calc::kSha224DigestSize, calc::sha224_oneshot,
    sha2_in_pieces<calc::sha256_state_t, calc::sha224_start, calc::sha224_add, calc::sha224_finish, 28>};
const sha2_variant_t kSha256{
    "SHA-256", calc::kSha256DigestSize, calc::sha256_oneshot,
    sha2_in_pieces<calc::sha256_state_t, calc::sha256_start, calc::sha256_add, calc::sha256_finish, 32>};
const sha2_variant_t kSha384{
    "SHA-384", calc::kSha384DigestSize, calc::sha384_oneshot,
    sha2_in_pieces<calc::sha512_state_t, calc::sha384_start, calc::sha384_add, calc::sha384_finish, 48>};
const sha2_variant_t kSha512{
    "SHA-512", calc::kSha512DigestSize, calc::sha512_oneshot,
    sha2_in_pieces<calc::sha512_state_t, calc::sha512_start, calc::sha512_add, calc::sha512_finish, 64>};

std::string sha2_oneshot_hex(const sha2_variant_t& variant, const std::string& message) {
    unsigned char digest[64];
    variant.oneshot(message.data(), static_cast<uint32_t>(message.size()), digest);
    return lower_hex(digest, variant.size);
}

// FIPS 180-2's two-block messages.
const std::string kTwoBlocks256 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string kTwoBlocks512 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
    "nopqrstu";

}  // namespace

// Expected values: printf '%s' MESSAGE | sha224sum (sha256sum, sha384sum, sha512sum); the
// pending rows over the letter a repeated, which puts exactly that many bytes into the last
// block: 55 and 111 still leave room for the length, 56 and 112 need a second final block.
TEST(Sha2, GivesTheStandardDigests) {
    struct case_t {
        const sha2_variant_t& variant;
        std::string message;
        const char* digest;
    };
    const case_t cases[] = {
        {kSha224, "", "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f"},
        {kSha224, "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
        {kSha224, kTwoBlocks256, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
        {kSha224, std::string(55, 'a'), "fb0bd626a70c28541dfa781bb5cc4d7d7f56622a58f01a0b1ddd646f"},
        {kSha224, std::string(56, 'a'), "d40854fc9caf172067136f2e29e1380b14626bf6f0dd06779f820dcd"},
        {kSha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {kSha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {kSha256, kTwoBlocks256, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {kSha256, std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {kSha256, std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {kSha384, "",
         "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
        {kSha384, "abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {kSha384, kTwoBlocks512,
         "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
        {kSha384, std::string(111, 'a'),
         "3c37955051cb5c3026f94d551d5b5e2ac38d572ae4e07172085fed81f8466b8f90dc23a8ffcdea0b8d8e58e8fdacc80a"},
        {kSha384, std::string(112, 'a'),
         "187d4e07cb306103c69967bf544d0dfbe9042577599c73c330abc0cb64c61236d5ed565ee19119d8c31779a38f791fcd"},
        {kSha512, "",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b"
         "931bd47417a8"
         "1a538327af927da3e"},
        {kSha512, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454"
         "d4423643ce8"
         "0e2a9ac94fa54ca49f"},
        {kSha512, kTwoBlocks512,
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d"
         "329eeb6dd2654"
         "5e96e55b874be909"},
        {kSha512, std::string(111, 'a'),
         "fa9121c7b32b9e01733d034cfc78cbf67f926c7ed83e82200ef86818196921760b4beff48404df811b953828274461673c6"
         "8d04e297b0eb7"
         "b2b4d60fc6b566a2"},
        {kSha512, std::string(112, 'a'),
         "c01d080efd492776a1c43bd23dd99d0a2e626d481e16782e75d54c2503b5dc32bd05f0f1ba33e568b88fd2d970929b719ec"
         "bb152f58f130a"
         "407c8830604b70ca"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::string(c.variant.name) + " of " + std::to_string(c.message.size()) + " bytes");
        EXPECT_EQ(sha2_oneshot_hex(c.variant, c.message), c.digest);
        EXPECT_EQ(c.variant.in_pieces(c.message, 1), c.digest);
    }
}

TEST(Sha2, PiecesOfAnySizeGiveTheDigestOfOneFeed) {
    // Over several blocks and not a multiple of either block size, so that one feed compresses
    // whole blocks in place and pieces straddle block ends, fill a block exactly or carry whole
    // blocks past the buffer. The bytes are (i * 7 + 3) mod 256; the digests are sha224sum's,
    // sha256sum's, sha384sum's and sha512sum's of them.
    std::string message(5003, '\0');
    for (size_t i = 0; i < message.size(); ++i) {
        message[i] = static_cast<char>(i * 7 + 3);
    }
    struct case_t {
        const sha2_variant_t& variant;
        const char* digest;
    };
    const case_t cases[] = {
        {kSha224, "40b64aa2ccdc75bf36ca52641ce641a6bac30ba9047c0d2c346076ab"},
        {kSha256, "32076a9e831fbd2a1dee0ea9b41d729d8770ce1c2270abddd492d5de033d2b31"},
        {kSha384,
         "3d98cf2ca14d8b9d3db39feb7eab12b008bf901306fb570915c9f3441485c68429a6259cabe8b39e96203729b27a2d6d"},
        {kSha512,
         "aac7988e02e852f4b5ef9529b7b4d4c20a363365b2c556bddf40aa5580e0d79790e8fdfe0fc129b78aed63e8a33427dc36a"
         "34732e27260"
         "0d45363ccaddfc735e"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.variant.name);
        EXPECT_EQ(sha2_oneshot_hex(c.variant, message), c.digest);
        for (size_t piece : {1, 63, 64, 65, 127, 128, 129, 1000}) {
            SCOPED_TRACE("pieces of " + std::to_string(piece));
            EXPECT_EQ(c.variant.in_pieces(message, piece), c.digest);
        }
    }
}
