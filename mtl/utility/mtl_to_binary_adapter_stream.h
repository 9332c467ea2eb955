// mtl::utility::CMtlToBinaryAdapterStream: the message stream of the TLS command server. Every
// message (command, argument and result documents, binary payloads) travels as one frame: a
// little-endian u32 length and that many bytes, nothing else:
//
//   mtl::utility::CMtlToBinaryAdapterStream stream(tls_device);
//   stream.WriteMessage("abc");              // 03 00 00 00 61 62 63, one device write
//   const std::string next = stream.ReadMessage();
//
// Reading refuses a length above 0x40000000 (1 GiB) with CMtlProtocolExc "MTL command size
// more than 1 GB" before any memory is taken for it; a length within the limit takes memory as
// the bytes arrive, not at once, so a frame announced but never sent costs little. Partial reads
// are read on until the frame is whole; a stream that ends inside the length or the payload
// raises exc::runtime_exc_t "Unable to read data from stream". A write of 4 GiB or more raises
// the cast error of range_cast. After any failure the position in the byte sequence is lost and
// the session must end. The frame itself is mtl_frame.h's.
//
// With a budget (frame_budget.h), the room of each frame of more than
// frame_budget_t::kUnbudgetedFrameBytes is reserved from it as it grows with the bytes that
// arrive (never beyond the frame's length), and the stream gives what it holds back when it
// writes (the session's answer: the command is done), when a read fails and when it ends. A
// frame beyond the session's share is refused at its length word, one whose room does not fit
// beside the others' as its bytes come; either is skipped to its end, so the stream stays in
// step, and refused with frame_refused_exc_t. Every frame that has begun must be whole by the
// budget's deadline for its length: a late one is cut (the device closed, the cut logged on "cli"
// with the peer and the length), and the read raises "The command frame of %1 bytes from '%2'
// was not whole within %3 ms of its first byte: the session is cut." ("of unknown length" for
// a frame cut inside its length word).
//
// Writes collect in a 1 MiB cache that each frame flushes, so a frame of up to 1 MiB leaves in
// one device write. SupportsFeature answers true for every feature: the session's handshake
// alone decides which are active. One thread uses a stream; the device may be closed from
// another, which makes a blocked read fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/buffered_bin_stream.h"
#include "CommonLib/streams/io_dev.h"
#include "CommonLib/streams/mtl_stream.h"
#include "mtl/utility/frame_budget.h"
#include "mtl/utility/mtl_frame.h"

namespace mtl {
namespace utility {

class CMtlToBinaryAdapterStream : public CMTLStream {
public:
    // The largest payload a reader accepts.
    static constexpr uint32_t kMaxFrameSize = kMaxMtlFrameSize;

    // Shares the device (and the budget, when given); nothing is read or written. `peer` names
    // the device's peer in the line of a cut.
    explicit CMtlToBinaryAdapterStream(const boost::shared_ptr<io::io_dev_t>& device,
                                       boost::shared_ptr<frame_budget_t> budget = {}, std::string peer = {});
    ~CMtlToBinaryAdapterStream() override;
    CMtlToBinaryAdapterStream(const CMtlToBinaryAdapterStream&) = delete;
    CMtlToBinaryAdapterStream& operator=(const CMtlToBinaryAdapterStream&) = delete;

    // The next frame's bytes as text, unchanged (the same frame as ReadBinary, read straight
    // into the text).
    std::string ReadMessage() override;
    // One frame of the text's bytes.
    void WriteMessage(const std::string& text) override;
    // Nothing: every write has reached the device already.
    void Flush() override;
    // The payload of the next frame (empty for a length of 0).
    std::vector<char> ReadBinary() override;
    // One frame of `size` bytes, pushed to the device.
    void WriteBinary(const void* data, size_t size) override;
    bool SupportsFeature(int feature) override;

private:
    struct frame_state_t;

    // A read under the budget: what a failed read held goes back at once.
    template <typename Read>
    auto read_frame(Read read);
    void begin_frame();
    void announce_frame(uint32_t length);
    // Reserves `more` bytes of a frame's room from the budget, or refuses the frame (read_frame
    // skips the rest of it).
    void admit(uint32_t length, uint64_t received, uint64_t more);
    void release_held();

    const boost::shared_ptr<io::io_dev_t> device_;
    io::buffered_bin_stream_tt stream_;
    const boost::shared_ptr<frame_budget_t> budget_;
    const std::string peer_;
    const mtl_frame_hooks_t hooks_;  // empty without a budget
    uint64_t held_ = 0;              // reserved from budget_ for the frames read since the last write
    // The frame being read: what its cut tells, and its deadline.
    std::shared_ptr<frame_state_t> frame_;
    std::unique_ptr<frame_budget_t::watch_t> watch_;
};

}  // namespace utility
}  // namespace mtl
