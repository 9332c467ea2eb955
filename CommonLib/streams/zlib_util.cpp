#include "CommonLib/streams/zlib_util.h"

#include <zlib.h>

#include <algorithm>
#include <exception>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/streams/io_dev_redirector.h"

namespace {

constexpr int kRawWindowBits = -15;
constexpr int kGzipWindowBits = 31;
constexpr int kMemoryLevel = 8;
constexpr int kBlockLevel = 5;
constexpr uint64_t kGzipChunk = 1048576;
constexpr uint64_t kMaxWindow = std::numeric_limits<uInt>::max();

Bytef* bytes(void* p) {
    return static_cast<Bytef*>(p);
}

Bytef* bytes(const void* p) {
    return const_cast<Bytef*>(static_cast<const Bytef*>(p));
}

[[noreturn]] void throw_compression_error(int code) {
    throw exc::runtime_exc_t("Zlib compression error: [%1].", code);
}

[[noreturn]] void throw_decompression_error(int code) {
    throw exc::runtime_exc_t("Zlib decompression error: '%1'.", code);
}

[[noreturn]] void throw_output_limit(uint64_t max_output) {
    throw exc::runtime_exc_t("Decompressed data exceeds the limit of %1 bytes.", max_output);
}

// The next output size of a growing decompressor: twice `current`, within the limit.
uint64_t grown(uint64_t current, uint64_t max_output) {
    if (current >= max_output) {
        throw_output_limit(max_output);
    }
    return std::min<uint64_t>(std::max<uint64_t>(current * 2, 1), max_output);
}

// The growth rule of DecompressDeflate and DecompressZip: `attempt(room)` decompresses the whole
// source into the first `room` bytes of `output` and returns true when the data is complete, false
// when it needs more room (it raises on anything else). The output starts at max(its size, twice
// the source length) and is doubled up to `max_output` (at most zlib's 32-bit window).
template <typename Attempt>
void decompress_growing(uint64_t source_length, const CZlibUtil::buffer_ptr_t& output, uint64_t max_output,
                        Attempt attempt) {
    max_output = std::min(max_output, kMaxWindow);
    if (source_length > kMaxWindow) {
        throw_decompression_error(Z_BUF_ERROR);
    }
    uint64_t size = std::min<uint64_t>(std::max<uint64_t>(output->size(), source_length * 2), max_output);
    for (;;) {
        if (output->size() < size) {
            output->resize(static_cast<size_t>(size));
        }
        const uint64_t room = std::min<uint64_t>(output->size(), max_output);
        if (attempt(room)) {
            return;
        }
        size = grown(room, max_output);
    }
}

// The compression bound of `source_length`, with `output` grown to hold it; a bound beyond zlib's
// 32-bit window fails before anything is allocated.
uint64_t prepare_compression_output(uint64_t source_length, const CZlibUtil::buffer_ptr_t& output) {
    const uint64_t bound = CZlibUtil::CompressBound(source_length);
    if (bound > kMaxWindow) {
        throw_compression_error(Z_BUF_ERROR);
    }
    if (output->size() < bound) {
        output->resize(static_cast<size_t>(bound));
    }
    return bound;
}

void compress_zip(const void* source, uint64_t source_length, const CZlibUtil::buffer_ptr_t& output,
                  uint64_t& produced, int level) {
    const uint64_t bound = prepare_compression_output(source_length, output);
    uLongf length = static_cast<uLongf>(bound);
    const int code =
        ::compress2(bytes(output->data()), &length, bytes(source), static_cast<uLong>(source_length), level);
    if (code != Z_OK) {
        throw_compression_error(code);
    }
    produced = length;
}

// Runs an initialised raw stream with Z_FINISH over the whole of `input` and `output`, then ends
// it: the shared steps of DeflateBlock and InflateBlock.
template <typename Run, typename End>
void finish_block(z_stream& stream, const CZlibUtil::buffer_t& input, CZlibUtil::buffer_t& output, Run run,
                  End end, const char* verb) {
    stream.next_in = bytes(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = bytes(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    const int code = run(&stream, Z_FINISH);
    if (code != Z_OK && code != Z_STREAM_END) {
        end(&stream);
        throw exc::runtime_exc_t("Failed to %1 data. Error code = (zlib:%2)", verb, code);
    }
    if (code == Z_STREAM_END || stream.avail_out > 0) {
        output.resize(output.size() - stream.avail_out);
        end(&stream);
        return;
    }
    end(&stream);
    throw exc::runtime_exc_t("Failed to %1 data. Output buffer too small.", verb);
}

}  // namespace

uint64_t CZlibUtil::CompressBound(uint64_t length) {
    return static_cast<uint64_t>(static_cast<double>(length) * 1.3) + 12;
}

void CZlibUtil::CompressDeflate(const void* source, uint64_t source_length, const buffer_ptr_t& output,
                                uint64_t& produced) {
    const uint64_t bound = prepare_compression_output(source_length, output);
    z_stream stream{};
    int code = ::deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kRawWindowBits, kMemoryLevel,
                              Z_DEFAULT_STRATEGY);
    if (code != Z_OK) {
        throw_compression_error(code);
    }
    stream.next_in = bytes(source);
    stream.avail_in = static_cast<uInt>(source_length);
    stream.next_out = bytes(output->data());
    stream.avail_out = static_cast<uInt>(bound);
    code = ::deflate(&stream, Z_FINISH);
    const int end_code = ::deflateEnd(&stream);
    if (code != Z_STREAM_END) {
        throw_compression_error(code == Z_OK ? Z_BUF_ERROR : code);
    }
    if (end_code != Z_OK) {
        throw_compression_error(end_code);
    }
    produced = stream.total_out;
}

void CZlibUtil::DecompressDeflate(const void* source, uint64_t source_length, const buffer_ptr_t& output,
                                  uint64_t& produced, uint64_t max_output) {
    try {
        decompress_growing(source_length, output, max_output, [&](uint64_t room) {
            z_stream stream{};
            int code = ::inflateInit2(&stream, kRawWindowBits);
            if (code != Z_OK) {
                throw_decompression_error(code);
            }
            stream.next_in = bytes(source);
            stream.avail_in = static_cast<uInt>(source_length);
            // zlib refuses a null output even with no room; data that inflates to nothing
            // then still ends the stream.
            unsigned char no_room = 0;
            stream.next_out = room > 0 ? bytes(output->data()) : &no_room;
            stream.avail_out = static_cast<uInt>(room);
            code = ::inflate(&stream, Z_FINISH);
            const bool output_full = stream.avail_out == 0;
            const bool input_left = stream.avail_in > 0;
            produced = stream.total_out;
            ::inflateEnd(&stream);
            if (code == Z_STREAM_END) {
                return true;
            }
            // A full output is too small even when all input was taken in: inflate may hold the
            // rest of a long match back. Only a buffer error with room left means the data ended.
            if (code == Z_BUF_ERROR && (input_left || output_full)) {
                return false;
            }
            throw_decompression_error(code == Z_BUF_ERROR || code == Z_NEED_DICT ? Z_DATA_ERROR : code);
        });
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(
            "Failed to decompress deflate compressed buffer. Length of the source buffer: '%1'.",
            std::to_string(source_length), e);
    }
}

void CZlibUtil::DeflateBlock(const buffer_t& input, buffer_t* output) {
    if (output == nullptr) {
        throw exc::runtime_exc_t("CZlibUtil::DeflateBlock(): Incorrect parameter <outBlock: {null}>");
    }
    if (input.empty()) {
        output->clear();
        return;
    }
    const uint64_t bound = CompressBound(input.size());
    if (bound > kMaxWindow) {
        throw exc::runtime_exc_t("Failed to deflate data. Error code = (zlib:%1)", Z_BUF_ERROR);
    }
    output->resize(static_cast<size_t>(bound));
    z_stream stream{};
    const int code =
        ::deflateInit2(&stream, kBlockLevel, Z_DEFLATED, kRawWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY);
    if (code != Z_OK) {
        throw exc::runtime_exc_t("Failed to initialize deflate stream. Error code = (zlib:%1)", code);
    }
    finish_block(stream, input, *output, ::deflate, ::deflateEnd, "deflate");
}

void CZlibUtil::InflateBlock(const buffer_t& input, buffer_t* output) {
    if (output == nullptr) {
        throw exc::runtime_exc_t("CZlibUtil::InflateBlock(): Incorrect parameter <outBlock: {null}>");
    }
    if (input.empty()) {
        output->clear();
        return;
    }
    if (output->empty()) {
        throw exc::runtime_exc_t(
            "CZlibUtil::InflateBlock(): Output block must be resized to contain enough decompressed data.");
    }
    if (input.size() > kMaxWindow || output->size() > kMaxWindow) {
        throw exc::runtime_exc_t("Failed to inflate data. Error code = (zlib:%1)", Z_BUF_ERROR);
    }
    z_stream stream{};
    const int code = ::inflateInit2(&stream, kRawWindowBits);
    if (code != Z_OK) {
        throw exc::runtime_exc_t("Failed to initialize inflate stream. Error code = (zlib:%1)", code);
    }
    finish_block(stream, input, *output, ::inflate, ::inflateEnd, "inflate");
}

void CZlibUtil::CompressZip(const void* source, uint64_t source_length, const buffer_ptr_t& output,
                            uint64_t& produced) {
    compress_zip(source, source_length, output, produced, kBlockLevel);
}

void CZlibUtil::CompressZipMax(const void* source, uint64_t source_length, const buffer_ptr_t& output,
                               uint64_t& produced) {
    compress_zip(source, source_length, output, produced, Z_BEST_COMPRESSION);
}

void CZlibUtil::DecompressZip(const void* source, uint64_t source_length, const buffer_ptr_t& output,
                              uint64_t& produced, uint64_t max_output) {
    try {
        decompress_growing(source_length, output, max_output, [&](uint64_t room) {
            uLongf length = static_cast<uLongf>(room);
            const int code = ::uncompress(bytes(output->data()), &length, bytes(source),
                                          static_cast<uLong>(source_length));
            if (code == Z_OK) {
                produced = length;
                return true;
            }
            if (code != Z_BUF_ERROR) {
                throw_decompression_error(code);
            }
            return false;
        });
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(
            "Failed to decompress zip compressed buffer. Length of the source buffer: '%1'.",
            std::to_string(source_length), e);
    }
}

void CZlibUtil::DecompressGzipToDevice(const void* source, uint64_t source_length,
                                       const boost::shared_ptr<io::io_dev_t>& device) {
    try {
        if (source_length > kMaxWindow) {
            throw exc::runtime_exc_t("Unable to init stream: %1", Z_BUF_ERROR);
        }
        buffer_t chunk(kGzipChunk);
        io::io_dev_redirector_t out(device);
        z_stream stream{};
        int code = ::inflateInit2(&stream, kGzipWindowBits);
        if (code != Z_OK) {
            throw exc::runtime_exc_t("Unable to init stream: %1", code);
        }
        stream.next_in = bytes(source);
        stream.avail_in = static_cast<uInt>(source_length);
        try {
            do {
                stream.next_out = bytes(chunk.data());
                stream.avail_out = static_cast<uInt>(chunk.size());
                code = ::inflate(&stream, Z_NO_FLUSH);
                const uint64_t n = chunk.size() - stream.avail_out;
                if (n != 0) {
                    io::write_exact(out, chunk.data(), n);
                }
            } while (code == Z_OK);
        } catch (...) {
            ::inflateEnd(&stream);
            throw;
        }
        if (code != Z_STREAM_END) {
            ::inflateEnd(&stream);
            throw exc::runtime_exc_t("Error during stream inflate: %1", code);
        }
        code = ::inflateEnd(&stream);
        if (code != Z_OK) {
            throw exc::runtime_exc_t("Unable to finalize stream: %1", code);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(
            "Failed to decompress deflate compressed buffer to file. Length of the source buffer: '%1'.",
            std::to_string(source_length), e);
    }
}
