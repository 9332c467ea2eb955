/*
 * Runs the md5, sha256 and blake3_128 engines through one table of known digests, then tries what
 * the table cannot show. An engine is fed with update(), closed with finalize(), which also
 * readies it for the next input, and cleared with reset(). The sparse digest gives the digest of a
 * run of zeros without disturbing bytes already fed. Further tests cover several engines on one
 * thread, creation by name, the one-call functions and lengths above 32 bits. Expected values are
 * fixed text or come from the BLAKE3 C API called directly.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <blake3.h>
#include <gtest/gtest.h>

#include "CommonLib/crypto/openssl/digest_engines.h"
#include "CommonLib/errors/runtime_exc.h"
#include "digest_test_support.h"
#include "tests/support/what_of.h"

namespace {

namespace calc = alglib::calc;
using test_support::lower_hex;
using test_support::what_of;

// One row per engine. `name` serves both as the trace label and as the text get_name() must
// return. `make` builds a new engine on each call, so tests that share a row share no digest
// state.
struct engine_case_t {
    const char* name;
    std::function<std::unique_ptr<calc::digest_engine_t>()> make;
    int32_t size;
    uint8_t type;
    const char* empty;  // md5sum, sha256sum and BLAKE3's reference value, the first 16 bytes
    const char* abc;
};

// Built once, on first use, and alive until the program ends, so references to its rows stay
// valid. The order of the rows matters: the sparse test picks md5 as [0] and blake3_128 as [2], so
// a new row belongs at the end.
const std::vector<engine_case_t>& engine_cases() {
    static const std::vector<engine_case_t> cases = {
        {"md5", [] { return std::make_unique<calc::md5_digest_engine_t>(); }, 16, digest::kDigestTypeMd5,
         "d41d8cd98f00b204e9800998ecf8427e", "900150983cd24fb0d6963f7d28e17f72"},
        {"sha256", [] { return std::make_unique<calc::sha256_digest_engine_t>(); }, 32,
         digest::kDigestTypeSha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"blake3_128", [] { return std::make_unique<calc::blake3_128_digest_engine_t>(); }, 16,
         digest::kDigestTypeBlake3_128, "af1349b9f5f9a1a6a0404dea36dcc949",
         "6437b3ac38465133ffb63b75273a8db5"},
    };
    return cases;
}

// The BLAKE3 C API directly, cut to 16 bytes.
std::string blake3_128_reference(const void* data, size_t size) {
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, data, size);
    unsigned char out[16];
    // BLAKE3 output can have any length, and a shorter output is a prefix of a longer one. Asking
    // for 16 bytes thus gives the first half of the usual 32-byte digest.
    blake3_hasher_finalize(&hasher, out, sizeof out);
    return lower_hex(out, sizeof out);
}

// Beyond the 32-bit length of one feed.
constexpr uint64_t kPastFourGiB = (uint64_t{1} << 32) + 5;

// `size` zero bytes of address space over one 1 MiB block of zeros mapped again and again, so
// that reading them touches little memory and few pages.
class zero_mapping_t {
public:
    // Throws nothing on failure: data_ stays or becomes null, and the caller has to ask mapped()
    // before reading.
    explicit zero_mapping_t(uint64_t size) {
        // Rounds up to whole slots. For 2^32 + 5 bytes that is 4097 slots: 4096 full ones and one
        // more for the last 5 bytes.
        const uint64_t slots = (size + kSlot - 1) / kSlot;
        // A memory file extended by ftruncate() reads as zeros, so nothing has to be written to
        // it.
        const int fd = ::memfd_create("kavor-zeros", MFD_CLOEXEC);
        if (fd < 0 || ::ftruncate(fd, kSlot) != 0) {
            // The descriptor is open here only if ftruncate() was the call that failed.
            if (fd >= 0) {
                ::close(fd);
            }
            return;
        }
        // Takes the whole range first, without access or reserved memory. The MAP_FIXED calls
        // below replace whatever lies at their address, so they must stay inside a range this
        // object already owns.
        void* const base =
            ::mmap(nullptr, slots * kSlot, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base != MAP_FAILED) {
            // The rounded length, not the requested one: munmap() has to cover the last slot too,
            // both on failure below and in the destructor.
            size_ = slots * kSlot;
            data_ = static_cast<unsigned char*>(base);
            // A failed slot sets data_ to null, which ends the loop.
            for (uint64_t i = 0; i < slots && data_ != nullptr; ++i) {
                // Each slot maps offset 0 of the same file, and MAP_SHARED lets them all use the
                // same physical pages. MAP_POPULATE sets up the page tables now instead of
                // faulting page by page during the digest.
                if (::mmap(data_ + i * kSlot, kSlot, PROT_READ, MAP_SHARED | MAP_FIXED | MAP_POPULATE, fd,
                           0) == MAP_FAILED) {
                    ::munmap(data_, size_);
                    // The whole range is gone at this point, so null also keeps the destructor
                    // from unmapping it again.
                    data_ = nullptr;
                }
            }
        }
        ::close(fd);
    }
    // Only the mapping is left to release: the constructor closes the descriptor itself, and
    // mappings outlive it.
    ~zero_mapping_t() {
        if (data_ != nullptr) {
            ::munmap(data_, size_);
        }
    }
    // A copy would hold the same range, and the second destructor would unmap addresses that may
    // by then belong to something else.
    zero_mapping_t(const zero_mapping_t&) = delete;
    zero_mapping_t& operator=(const zero_mapping_t&) = delete;
    bool mapped() const { return data_ != nullptr; }
    const void* data() const { return data_; }

private:
    // Has to be a multiple of the page size, because MAP_FIXED accepts page-aligned addresses
    // only.
    static constexpr uint64_t kSlot = 1024 * 1024;
    uint64_t size_ = 0;
    unsigned char* data_ = nullptr;
};

}  // namespace

// One engine runs through all the steps of a row, so each digest also proves that the step before
// it left nothing behind.
TEST(DigestEngines, DigestEmptyAndFedInputAndResetAfterFinalize) {
    for (const engine_case_t& c : engine_cases()) {
        SCOPED_TRACE(c.name);
        const auto engine = c.make();
        EXPECT_STREQ(engine->get_name(), c.name);
        EXPECT_EQ(engine->get_digest_size(), c.size);

        // No update() has come before: finalize() on a new engine gives the digest of the empty
        // input, with type and size set.
        const digest::digest_value_t empty = engine->finalize();
        EXPECT_EQ(lower_hex(empty), c.empty);
        EXPECT_EQ(empty.GetType(), c.type);
        EXPECT_EQ(empty.GetSize(), static_cast<uint64_t>(c.size));

        engine->update("abc", 3);
        EXPECT_EQ(lower_hex(engine->finalize()), c.abc);
        // The same three bytes in two feeds, with an empty feed of a null pointer between them.
        // That feed must change neither the digest nor the count of processed bytes.
        engine->update("a", 1);
        engine->update(nullptr, 0);
        engine->update("bc", 2);
        EXPECT_EQ(engine->get_processed_bytes(), 3u);
        EXPECT_EQ(lower_hex(engine->finalize()), c.abc);
        // finalize() clears the count along with the digest state.
        EXPECT_EQ(engine->get_processed_bytes(), 0u);
        // A second finalize in a row: the empty input again.
        EXPECT_EQ(lower_hex(engine->finalize()), c.empty);

        engine->update("xyz", 3);
        // Without the reset the next digest would be that of "xyzabc".
        engine->reset();
        EXPECT_EQ(engine->get_processed_bytes(), 0u);
        engine->update("abc", 3);
        EXPECT_EQ(lower_hex(engine->finalize()), c.abc);
    }
}

// sha256 has no row here, since its engine refuses sparse digests; the last check covers that.
TEST(DigestEngines, SparseDigestIsOfZerosAndKeepsThePartialDigest) {
    const std::vector<unsigned char> zeros(4096, 0);
    const struct {
        // A reference into the static table, valid for as long as the program runs.
        const engine_case_t& engine;
        const char* zeros_4096;
    } cases[] = {
        // head -c 4096 /dev/zero | md5sum
        {engine_cases()[0], "620f0b67a91f7f74151bc5be745b7110"},
        {engine_cases()[2], "b6fb73fc46938c981e2b0b4b1ef282ad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engine.name);
        const auto engine = c.engine.make();
        EXPECT_EQ(lower_hex(engine->calc_sparse_digest(0)), c.engine.empty);
        // "ab" goes in before the sparse digest and "c" after it, so the final value is that of
        // "abc" only if the 4096 zeros stayed out of the engine's own state.
        engine->update("ab", 2);
        const digest::digest_value_t sparse = engine->calc_sparse_digest(4096);
        EXPECT_EQ(lower_hex(sparse), c.zeros_4096);
        EXPECT_EQ(sparse.GetType(), c.engine.type);
        // The zeros are not counted as processed: 2, not 4098.
        EXPECT_EQ(engine->get_processed_bytes(), 2u);
        engine->update("c", 1);
        EXPECT_EQ(lower_hex(engine->finalize()), c.engine.abc);
    }
    // Ties the blake3 literal in the table above to the C API over a real buffer of zeros.
    EXPECT_EQ(blake3_128_reference(zeros.data(), zeros.size()), "b6fb73fc46938c981e2b0b4b1ef282ad");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { calc::sha256_digest_engine_t().calc_sparse_digest(4096); }),
              "sha256_digest_engine_t::calc_sparse_digest(): not supported");
}

// Engines on one thread each keep their own digest: neither a second engine, nor its feeds,
// nor the local engines of the one-call and sparse digests disturb the first.
TEST(DigestEngines, Blake3EnginesOnOneThreadKeepTheirOwnDigests) {
    calc::blake3_128_digest_engine_t first;
    first.update("a", 1);
    calc::blake3_128_digest_engine_t second;
    second.update("x", 1);
    first.update("b", 1);
    second.update("yz", 2);
    // The results of this call and of the sparse digest are dropped; what counts is that `first`
    // can still go on to "abc".
    calc::calc_blake3_128_digest("other", 5);
    first.calc_sparse_digest(100);
    first.update("c", 1);
    {
        // Destroyed with an unfinished digest, before the other two engines are finalized.
        calc::blake3_128_digest_engine_t gone;
        gone.update("q", 1);
    }
    EXPECT_EQ(lower_hex(first.finalize()), "6437b3ac38465133ffb63b75273a8db5");
    EXPECT_EQ(lower_hex(second.finalize()), blake3_128_reference("xyz", 3));
}

TEST(DigestEngines, CreatedByNameInAnyCase) {
    const struct {
        const char* asked;
        const char* name;
    } cases[] = {{"MD5", "md5"},
                 {"md5", "md5"},
                 {"Sha256", "sha256"},
                 {"BLAKE3_128", "blake3_128"},
                 {"blake3_128", "blake3_128"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        // The temporary engine lives until the end of the full expression, so its name can still
        // be read while it is compared.
        EXPECT_STREQ(calc::create_digest_engine(c.asked)->get_name(), c.name);
    }
    // The message repeats the name as it was asked for, without changing its case, as the next
    // check shows with "Blake3". The short name without "_128" is no alias.
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { calc::create_digest_engine("sha1"); }),
              "Unknown digest engine: [sha1]");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { calc::create_digest_engine("Blake3"); }),
              "Unknown digest engine: [Blake3]");
}

TEST(DigestEngines, OneCallDigestsOfABuffer) {
    const digest::digest_value_t md5 = calc::calc_md5_digest("abc", 3);
    EXPECT_EQ(lower_hex(md5), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5.GetType(), digest::kDigestTypeMd5);
    const digest::digest_value_t blake = calc::calc_blake3_128_digest("abc", 3);
    EXPECT_EQ(lower_hex(blake), "6437b3ac38465133ffb63b75273a8db5");
    EXPECT_EQ(blake.GetType(), digest::kDigestTypeBlake3_128);
    // A null pointer is accepted with length 0 and gives the digest of the empty input.
    EXPECT_EQ(lower_hex(calc::calc_md5_digest(nullptr, 0)), "d41d8cd98f00b204e9800998ecf8427e");
}

// A length cut to 32 bits would give the digest of 5 zero bytes; both the one-call digest and
// the sparse digest go in pieces. Expected: the BLAKE3 C API over the same zeros, precomputed
// (cdc96eca844d7912acdbb3dca677757d would be the digest of 5 zero bytes).
TEST(DigestEngines, LengthsBeyondFourGiBAreDigestedWhole) {
    const char* const kBlake3Of4GiBAnd5Zeros = "ca4e7bf82892f2e1fc0c82c3cf14c86c";
    // Needs no buffer: the engine gets just the length and produces the zeros itself.
    EXPECT_EQ(lower_hex(calc::blake3_128_digest_engine_t().calc_sparse_digest(kPastFourGiB)),
              kBlake3Of4GiBAnd5Zeros);
    const zero_mapping_t zeros(kPastFourGiB);
    // Stops the test when the mapping failed, since data() is null then and the digest below would
    // read from it.
    ASSERT_TRUE(zeros.mapped());
    // Takes the exact length, not the rounded mapping, so the last slot gives just 5 bytes.
    EXPECT_EQ(lower_hex(calc::calc_blake3_128_digest(zeros.data(), kPastFourGiB)), kBlake3Of4GiBAnd5Zeros);
}
