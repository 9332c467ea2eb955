// The length-prefixed frame that MTL documents travel in over a byte device: a little-endian
// u32 length and that many bytes. Both message streams (the command server's
// mtl::utility::CMtlToBinaryAdapterStream and the backup-server client's plug_common::CHqsStream)
// read and write their frames here, each with its own error texts:
//
//   std::vector<char> payload = mtl::utility::read_mtl_frame(stream, errors);
//   mtl::utility::write_mtl_frame(stream, text.data(), text.size());
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CommonLib/streams/buffered_bin_stream.h"
#include "CommonLib/streams/io_dev_redirector.h"

namespace mtl {
namespace utility {

// The largest payload a reader accepts (exactly this much is accepted).
constexpr uint32_t kMaxMtlFrameSize = 0x40000000;

// What a reader raises; each call must throw.
struct mtl_frame_errors_t {
    // The stream ended after `received` (< 4) bytes of the length word.
    std::function<void(uint64_t received)> short_length;
    // The length is above kMaxMtlFrameSize (a negative signed length counts as above).
    std::function<void()> too_large;
    // The stream ended inside the payload.
    std::function<void()> short_payload;
};

// What a reader tells its caller of a frame in progress, so that the caller can bound it; each
// may throw, which leaves the rest of the frame unread.
struct mtl_frame_hooks_t {
    // The frame's first byte has come; the rest of its length word is read next.
    std::function<void()> begun;
    // The frame's length is known, above 0 and within kMaxMtlFrameSize; no payload byte is read.
    std::function<void(uint32_t length)> announced;
    // Before each growth of the payload's room: the frame's length, the bytes received so far and
    // the bytes the room grows by (the first call comes before any payload byte is read).
    std::function<void(uint32_t length, uint64_t received, uint64_t more)> admit;
};

// Reads one frame's payload (empty for a length of 0). Partial reads are read on until the
// frame is whole (a TLS record holds 16 KiB at most); only the end of the stream (a read of 0)
// is an error. The payload takes memory as its bytes arrive, not at once, so a frame announced
// but never sent costs little: its room grows in steps of an eighth of what has come (1 MiB at
// least), never beyond the length, so a whole frame holds no spare room either, and it is never
// more than that step ahead of the bytes that came. A payload of at most 15 bytes, held inside a
// text, takes no room of its own. Exceptions of the device pass through.
std::vector<char> read_mtl_frame(io::io_dev_redirector_t& stream, const mtl_frame_errors_t& errors,
                                 const mtl_frame_hooks_t& hooks = {});
// The same into a text, so that a message needs no second copy of its bytes.
std::string read_mtl_frame_text(io::io_dev_redirector_t& stream, const mtl_frame_errors_t& errors,
                                const mtl_frame_hooks_t& hooks = {});
// Reads `length` payload bytes and drops them, a piece at a time, so that the stream stays in
// step past a frame that was refused; the stream ending first raises errors.short_payload.
void skip_mtl_payload(io::io_dev_redirector_t& stream, uint32_t length, const mtl_frame_errors_t& errors);

// Writes the length word and the bytes into the stream's cache, then flushes it. A size of 4 GiB or
// more raises range_cast's error ("Unable to cast value from [%1] to [%2]. Value: [%3]"); a
// device that takes fewer bytes raises io::write_exact's error.
void write_mtl_frame(io::buffered_bin_stream_tt& stream, const void* data, size_t size);

}  // namespace utility
}  // namespace mtl
