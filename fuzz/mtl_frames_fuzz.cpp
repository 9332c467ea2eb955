// The frame stream of the TLS command server as a peer's bytes arrive: frames (a little-endian
// u32 length and that many bytes) are read exactly as their lengths say until the stream fails
// with the library's error at the first short or refused frame, and the frames read write out
// as the very bytes they were read from. With the first byte's low bit set, the frames are read
// as the server's session reads them instead: command after command under the default feature
// set, each refused with the library's error or read.
//
// The stream takes the memory a frame claims (up to 1 GiB) before it reads the frame; inputs
// that claim far more than they hold are left out, so that a run measures the parsing.
#include <cstdint>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/streams/mem_dev.h"
#include "fuzz/support/fuzz_support.h"
#include "mtl/mtl_command.h"
#include "mtl/mtl_feature_set.h"
#include "mtl/utility/mtl_to_binary_adapter_stream.h"

namespace {

using mem_dev_t = io::mem_dev_tt<cnt::array_t<char>>;
using mtl::utility::CMtlToBinaryAdapterStream;

const uint64_t kLargestShortfall = 4096;

uint32_t length_at(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

// The whole frames at the start of `bytes` and the bytes they take; false when a frame claims
// far more than the input holds.
bool whole_frames(const std::string& bytes, std::vector<std::string>& frames, size_t& used) {
    used = 0;
    while (bytes.size() - used >= 4) {
        const uint32_t length = length_at(bytes, used);
        const size_t left = bytes.size() - used - 4;
        if (length > CMtlToBinaryAdapterStream::kMaxFrameSize) {
            return true;
        }
        if (length > left) {
            return length - left <= kLargestShortfall;
        }
        frames.push_back(bytes.substr(used + 4, length));
        used += 4 + length;
    }
    return true;
}

boost::shared_ptr<mem_dev_t> device_holding(const std::string& bytes) {
    auto dev = boost::make_shared<mem_dev_t>();
    dev->write(bytes.data(), bytes.size());
    dev->seek(0);
    return dev;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::input_t in(data, size);
    const bool as_commands = (in.byte() & 1) != 0;
    const std::string bytes = in.rest();
    std::vector<std::string> expected;
    size_t used = 0;
    if (!whole_frames(bytes, expected, used)) {
        return 0;
    }
    CMtlToBinaryAdapterStream stream(device_holding(bytes));

    if (as_commands) {
        const mtl::CMtlFeatureSet::ptr_t features = mtl::CMtlFeatureSet::CreateDefault();
        for (size_t commands = 0; commands <= expected.size(); ++commands) {
            try {
                mtl::CMTLCommand::Create(*features, stream);
            } catch (const exc::exc_base_t&) {
                return 0;
            }
        }
        fuzz_support::fail("more commands read than there are frames", __FILE__, __LINE__);
    }

    std::vector<std::string> read;
    try {
        for (;;) {
            read.push_back(stream.ReadMessage());
            KAVOR_FUZZ_CHECK(read.size() <= expected.size());
        }
    } catch (const exc::exc_base_t&) {
    }
    KAVOR_FUZZ_CHECK(read == expected);

    auto out = boost::make_shared<mem_dev_t>();
    CMtlToBinaryAdapterStream writer(out);
    for (const std::string& frame : read) {
        writer.WriteMessage(frame);
    }
    KAVOR_FUZZ_CHECK(std::string(out->get_buffer()->begin(), out->get_buffer()->end()) ==
                     bytes.substr(0, used));
    return 0;
}
