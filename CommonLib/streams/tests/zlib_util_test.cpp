/*
 * Checks CZlibUtil by round trips and by exact error texts for raw deflate, fixed-size blocks, the
 * zlib format and gzip. In the buffer-based calls the length of the result comes back in a
 * separate counter, and the buffer may be longer than that, so the tests trim or compare by the
 * counter. One helper calls zlib directly to find an output size that is hard for the
 * decompressor, and that size is then fed to the class under test.
 */
#include <zlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/streams/mem_dev.h"
#include "CommonLib/streams/zlib_util.h"
#include "tests/support/what_of.h"

namespace {

using buffer_ptr_t = CZlibUtil::buffer_ptr_t;

using test_support::what_of;

std::vector<char> Deflated(const std::vector<char>& data) {
    auto out = boost::make_shared<std::vector<char>>();
    uint64_t produced = 0;
    CZlibUtil::CompressDeflate(data.data(), data.size(), out, produced);
    // The counter holds the real stream length. Without the trim, packed.size() in the callers
    // could include bytes that follow the stream.
    out->resize(produced);
    return *out;
}

// The output size at which raw inflate of `packed` takes in all input yet cannot finish (the
// rest of a match is held back), or 0 when there is none.
size_t SizeThatHoldsOutputBack(const std::vector<char>& packed, size_t total) {
    // Stops before total, because at that size the whole output fits and nothing can be held back.
    for (size_t size = 1; size < total; ++size) {
        std::vector<char> out(size);
        z_stream s{};
        // Negative window bits select raw deflate with no header or checksum, and 15 allows the
        // full 32 KB window.
        inflateInit2(&s, -15);
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
        s.avail_in = static_cast<uInt>(packed.size());
        s.next_out = reinterpret_cast<Bytef*>(out.data());
        s.avail_out = static_cast<uInt>(size);
        // Z_FINISH asks for the whole result in one call, so an output that is too small gives
        // Z_BUF_ERROR.
        const int code = inflate(&s, Z_FINISH);
        const bool held_back = code == Z_BUF_ERROR && s.avail_in == 0 && s.avail_out == 0;
        // Runs before the early return so that the inflate state is freed on every pass.
        inflateEnd(&s);
        if (held_back) {
            return size;
        }
    }
    return 0;
}

}  // namespace

TEST(CZlibUtil, CompressBound) {
    EXPECT_EQ(CZlibUtil::CompressBound(100), 142u);
    // Empty input still needs room, since a stream without data has bytes of its own.
    EXPECT_EQ(CZlibUtil::CompressBound(0), 12u);
}

TEST(CZlibUtil, RawDeflateRoundTripGrowsTheOutput) {
    const std::vector<char> zeros(10000, '\0');
    const std::vector<char> packed = Deflated(zeros);
    // Confirms a ratio above 100 to 1, so a buffer sized near the input length could not hold the
    // result.
    ASSERT_LT(packed.size(), 100u);
    auto out = boost::make_shared<std::vector<char>>();
    uint64_t produced = 0;
    CZlibUtil::DecompressDeflate(packed.data(), packed.size(), out, produced);
    EXPECT_EQ(produced, 10000u);
    EXPECT_EQ(std::vector<char>(out->begin(), out->begin() + 10000), zeros);
}

TEST(CZlibUtil, OutputFilledWithAllInputTakenIsGrownNotCalledCorrupt) {
    // Short texts ending in a long run: inflate into a small output takes in the last input byte
    // and holds the rest of the final match back, so "all input consumed" does not mean the data
    // was cut short.
    const std::string text = "bccaccbccccaacba" + std::string(241, 'c');
    const std::vector<char> data(text.begin(), text.end());
    const std::vector<char> packed = Deflated(data);
    const size_t size = SizeThatHoldsOutputBack(packed, data.size());
    // A result of 0 would mean no such size exists for this stream, and the rest of the test would
    // prove nothing.
    ASSERT_NE(size, 0u);
    auto out = boost::make_shared<std::vector<char>>(size);
    uint64_t produced = 0;
    CZlibUtil::DecompressDeflate(packed.data(), packed.size(), out, produced);
    ASSERT_EQ(produced, data.size());
    EXPECT_EQ(std::vector<char>(out->begin(), out->begin() + static_cast<long>(produced)), data);
}

TEST(CZlibUtil, TruncatedStreamAndOutputLimit) {
    std::vector<char> data(5000);
    for (size_t i = 0; i < data.size(); ++i) {
        // The pattern repeats every 251 bytes because 7 and 251 share no factor.
        data[i] = static_cast<char>(i * 7 % 251);
    }
    const std::vector<char> packed = Deflated(data);
    const std::vector<char> truncated(packed.begin(), packed.begin() + packed.size() / 2);
    auto out = boost::make_shared<std::vector<char>>();
    uint64_t produced = 0;
    // Half a stream can never reach its final block, and this is reported as -3, zlib's data
    // error, with the outer message appended after it.
    EXPECT_EQ(
        what_of([&] { CZlibUtil::DecompressDeflate(truncated.data(), truncated.size(), out, produced); }),
        "Zlib decompression error: '-3'.\n--tr:Failed to decompress deflate compressed buffer. Length of the "
        "source buffer: '" +
            std::to_string(truncated.size()) + "'.");

    // 1 MiB of one letter is 16 times the limit of 65536 used below.
    const std::vector<char> bomb = Deflated(std::vector<char>(1 << 20, 'a'));
    out = boost::make_shared<std::vector<char>>();
    EXPECT_EQ(
        what_of([&] { CZlibUtil::DecompressDeflate(bomb.data(), bomb.size(), out, produced, 65536); }),
        "Decompressed data exceeds the limit of 65536 bytes.\n--tr:Failed to decompress deflate compressed "
        "buffer. Length of the source buffer: '" +
            std::to_string(bomb.size()) + "'.");
    // The limit binds the buffer too, not just the reported count: even after the failure it has
    // not grown past 65536.
    EXPECT_LE(out->size(), 65536u);

    // An empty final block inflates to nothing: no room is needed, even with a limit of 0.
    const char empty_block[] = {0x03, 0x00};
    out = boost::make_shared<std::vector<char>>();
    // The preset 7 shows that the counter is written even when nothing is produced.
    produced = 7;
    EXPECT_NO_THROW(CZlibUtil::DecompressDeflate(empty_block, sizeof empty_block, out, produced, 0));
    EXPECT_EQ(produced, 0u);
}

TEST(CZlibUtil, Blocks) {
    const std::vector<char> data(3000, 'q');
    std::vector<char> packed;
    CZlibUtil::DeflateBlock(data, &packed);
    // InflateBlock does not grow its output, so the caller has to know the unpacked size and set
    // it beforehand.
    std::vector<char> out(3000);
    CZlibUtil::InflateBlock(packed, &out);
    EXPECT_EQ(out, data);

    // Empty input is valid and empties the output, whatever it held. Real input with an empty
    // output is refused before inflating.
    std::vector<char> kept(5, 'x');
    CZlibUtil::InflateBlock(std::vector<char>(), &kept);
    EXPECT_TRUE(kept.empty());
    std::vector<char> empty;
    EXPECT_EQ(what_of([&] { CZlibUtil::InflateBlock(packed, &empty); }),
              "CZlibUtil::InflateBlock(): Output block must be resized to contain enough decompressed data.");
    // One byte short of 3000 is enough to fail, with -5, zlib's buffer error.
    std::vector<char> small(2999);
    EXPECT_EQ(what_of([&] { CZlibUtil::InflateBlock(packed, &small); }),
              "Failed to inflate data. Error code = (zlib:-5)");
    EXPECT_EQ(what_of([&] { CZlibUtil::InflateBlock(packed, nullptr); }),
              "CZlibUtil::InflateBlock(): Incorrect parameter <outBlock: {null}>");
}

TEST(CZlibUtil, ZlibFormatAndGzipToDevice) {
    const std::string text(4000, 'z');
    auto packed = boost::make_shared<std::vector<char>>();
    uint64_t produced = 0;
    CZlibUtil::CompressZipMax(text.data(), text.size(), packed, produced);
    auto out = boost::make_shared<std::vector<char>>();
    uint64_t unpacked = 0;
    // Passes produced and not packed->size(), since the buffer may extend past the compressed
    // data.
    CZlibUtil::DecompressZip(packed->data(), produced, out, unpacked);
    EXPECT_EQ(std::string(out->data(), unpacked), text);

    // gzip of "hello\n" (printf 'hello\n' | gzip -n | xxd -i)
    const unsigned char gz[] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0xcb, 0x48, 0xcd,
                                0xc9, 0xc9, 0xe7, 0x02, 0x00, 0x20, 0x30, 0x3a, 0x36, 0x06, 0x00, 0x00, 0x00};
    auto dev = boost::make_shared<io::mem_dev_tt<cnt::array_t<char>>>();
    CZlibUtil::DecompressGzipToDevice(gz, sizeof gz, dev);
    EXPECT_EQ(std::string(dev->get_buffer()->begin(), dev->get_buffer()->end()), "hello\n");
    // Dropping 10 of the 26 bytes removes the 8-byte gzip trailer and the last 2 bytes of
    // compressed data, so the stream ends midway.
    const std::string what = what_of([&] { CZlibUtil::DecompressGzipToDevice(gz, sizeof gz - 10, dev); });
    // Compares only the 29-character prefix, leaving the detail after it open.
    EXPECT_EQ(what.compare(0, 29, "Error during stream inflate: "), 0) << what;
}
