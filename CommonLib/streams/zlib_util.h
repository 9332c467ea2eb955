// CZlibUtil: one-shot compression helpers over zlib in its three forms: raw deflate (no header,
// no checksum; the form large blobs and strings take on binary streams), the zlib format
// (header and Adler-32 trailer) and gzip (decoding only):
//
//   auto packed = boost::make_shared<std::vector<char>>();
//   uint64_t n = 0;
//   CZlibUtil::CompressDeflate(data, size, packed, n);   // packed->resize(n) to trim
//
// Helpers that fill a caller's vector grow it as needed (never shrink it) and report the bytes
// produced through `produced`; after a failure the vector holds unspecified bytes. The growing
// decompressors never make their output larger than `max_output`, so a small hostile input
// cannot make them allocate without bound. zlib's result codes appear in the messages in signed
// decimal (-3 data error, -5 buffer error, ...). Failures are exc::runtime_exc_t. Stateless: any
// thread may call them; each call works in the calling thread.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include <boost/shared_ptr.hpp>

namespace io {
class io_dev_t;
}  // namespace io

class CZlibUtil {
public:
    using buffer_t = std::vector<char>;
    using buffer_ptr_t = boost::shared_ptr<buffer_t>;

    // The default bound of the growing decompressors: zlib's 32-bit output window.
    static constexpr uint64_t kMaxOutput = std::numeric_limits<uint32_t>::max();

    // The output room compression is given: trunc(length * 1.3) + 12 (100 gives 142, 0 gives 12).
    static uint64_t CompressBound(uint64_t length);

    // Raw deflate, default level, memory level 8, default strategy. Failure: "Zlib compression
    // error: [%1]." (a bound beyond 32 bits, or anything but the stream's end, counts as -5).
    static void CompressDeflate(const void* source, uint64_t source_length, const buffer_ptr_t& output,
                                uint64_t& produced);
    // Raw inflate into an output that starts at max(its size, twice the source length) and is
    // doubled, the stream restarted, whenever it fills up. Truncated data and a dictionary
    // request count as -3: "Zlib decompression error: '%1'."; output beyond `max_output`:
    // "Decompressed data exceeds the limit of %1 bytes.". Every failure gets the trace line
    // "Failed to decompress deflate compressed buffer. Length of the source buffer: '%1'.".
    static void DecompressDeflate(const void* source, uint64_t source_length, const buffer_ptr_t& output,
                                  uint64_t& produced, uint64_t max_output = kMaxOutput);

    // Raw deflate at level 5 into `output`, resized to the result. Null output: "CZlibUtil::
    // DeflateBlock(): Incorrect parameter <outBlock: {null}>"; an empty input empties the output;
    // zlib failures "Failed to initialize deflate stream. Error code = (zlib:%1)", "Failed to
    // deflate data. Error code = (zlib:%1)", "Failed to deflate data. Output buffer too small.".
    static void DeflateBlock(const buffer_t& input, buffer_t* output);
    // Raw inflate into `output` as the caller sized it, then resized to the result. Null output:
    // "CZlibUtil::InflateBlock(): Incorrect parameter <outBlock: {null}>"; an empty input empties
    // the output; an empty output: "CZlibUtil::InflateBlock(): Output block must be resized to
    // contain enough decompressed data."; zlib failures as DeflateBlock's with "inflate".
    static void InflateBlock(const buffer_t& input, buffer_t* output);

    // The zlib format at level 5 / 9. Failure: "Zlib compression error: [%1].".
    static void CompressZip(const void* source, uint64_t source_length, const buffer_ptr_t& output,
                            uint64_t& produced);
    static void CompressZipMax(const void* source, uint64_t source_length, const buffer_ptr_t& output,
                               uint64_t& produced);
    // The zlib format with the growth rule of DecompressDeflate. Failure: "Zlib decompression
    // error: '%1'." with the trace line "Failed to decompress zip compressed buffer. Length of the
    // source buffer: '%1'.".
    static void DecompressZip(const void* source, uint64_t source_length, const buffer_ptr_t& output,
                              uint64_t& produced, uint64_t max_output = kMaxOutput);

    // Gzip decoding written to `device` in chunks of 1 MiB, each written whole (a short write
    // fails as io::write_exact does). Failures: "Unable to init stream: %1", "Error during stream
    // inflate: %1", "Unable to finalize stream: %1", each with the trace line "Failed to
    // decompress deflate compressed buffer to file. Length of the source buffer: '%1'.".
    static void DecompressGzipToDevice(const void* source, uint64_t source_length,
                                       const boost::shared_ptr<io::io_dev_t>& device);
};
