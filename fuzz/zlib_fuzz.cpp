// The zlib forms as a peer or a file gives them: raw deflate, the zlib format, inflating into a
// caller's block, and gzip to a device. The growing decompressors honour their limit exactly (a
// limit of the real output size is enough, one byte less is not), and what is compressed
// decompresses to the same bytes.
#include <cstdint>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/streams/mem_stream.h"
#include "CommonLib/streams/zlib_util.h"
#include "fuzz/support/fuzz_support.h"

namespace {

using buffer_ptr_t = boost::shared_ptr<std::vector<char>>;

// A bound far above what 4 KiB of fuzz input can inflate to, so a real stream never meets it.
constexpr uint64_t kRoom = uint64_t{64} << 20;

using decompress_t = void (*)(const void*, uint64_t, const buffer_ptr_t&, uint64_t&, uint64_t);

// The output of `decompress` with `limit`, or false when it refuses the input.
bool inflate(decompress_t decompress, const std::string& in, uint64_t limit, std::string& out) {
    const buffer_ptr_t buffer = boost::make_shared<std::vector<char>>();
    uint64_t produced = 0;
    try {
        decompress(in.data(), in.size(), buffer, produced, limit);
    } catch (const exc::exc_base_t&) {
        return false;
    }
    KAVOR_FUZZ_CHECK(produced <= buffer->size() && produced <= limit);
    out.assign(buffer->data(), produced);
    return true;
}

void check_limits(decompress_t decompress, const std::string& in) {
    std::string full;
    if (!inflate(decompress, in, kRoom, full)) {
        return;
    }
    std::string exact;
    KAVOR_FUZZ_CHECK(inflate(decompress, in, full.size(), exact));
    KAVOR_FUZZ_CHECK(exact == full);
    if (!full.empty()) {
        std::string cut;
        KAVOR_FUZZ_CHECK(!inflate(decompress, in, full.size() - 1, cut));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::input_t in(data, size);
    const uint8_t mode = in.byte();
    const std::string bytes = in.rest();

    check_limits(&CZlibUtil::DecompressDeflate, bytes);
    check_limits(&CZlibUtil::DecompressZip, bytes);

    // Inflating into a block the caller sized.
    {
        const std::vector<char> input(bytes.begin(), bytes.end());
        std::vector<char> output(static_cast<size_t>(mode) * 64);
        try {
            CZlibUtil::InflateBlock(input, &output);
            KAVOR_FUZZ_CHECK(output.size() <= static_cast<size_t>(mode) * 64);
        } catch (const exc::exc_base_t&) {
        }
    }

    // Gzip into a device, for one input in four: each call fills a 1 MiB chunk buffer, which
    // would otherwise take most of the time of every run.
    if ((mode & 0xC0) == 0x40) {
        try {
            const auto device = boost::make_shared<io::mem_dev_tt<cnt::array_t<char>>>();
            CZlibUtil::DecompressGzipToDevice(bytes.data(), bytes.size(), device);
        } catch (const exc::exc_base_t&) {
        }
    }

    // Round trips of the input as plain data.
    {
        const buffer_ptr_t packed = boost::make_shared<std::vector<char>>();
        uint64_t n = 0;
        CZlibUtil::CompressDeflate(bytes.data(), bytes.size(), packed, n);
        std::string back;
        KAVOR_FUZZ_CHECK(inflate(&CZlibUtil::DecompressDeflate, std::string(packed->data(), n), kRoom, back));
        KAVOR_FUZZ_CHECK(back == bytes);

        const buffer_ptr_t zipped = boost::make_shared<std::vector<char>>();
        n = 0;
        if (mode & 1) {
            CZlibUtil::CompressZipMax(bytes.data(), bytes.size(), zipped, n);
        } else {
            CZlibUtil::CompressZip(bytes.data(), bytes.size(), zipped, n);
        }
        KAVOR_FUZZ_CHECK(inflate(&CZlibUtil::DecompressZip, std::string(zipped->data(), n), kRoom, back));
        KAVOR_FUZZ_CHECK(back == bytes);

        const std::vector<char> input(bytes.begin(), bytes.end());
        std::vector<char> block;
        CZlibUtil::DeflateBlock(input, &block);
        if (!input.empty()) {
            std::vector<char> restored(input.size());
            CZlibUtil::InflateBlock(block, &restored);
            KAVOR_FUZZ_CHECK(restored == input);
        }
    }
    return 0;
}
