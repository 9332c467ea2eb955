#include "mtl/utility/mtl_to_binary_adapter_stream.h"

#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/exact_transfer.h"
#include "mtl/utility/mtl_protocol_exc.h"

namespace mtl {
namespace utility {

namespace {

const char kShortRead[] = "Unable to read data from stream";

}  // namespace

CMtlToBinaryAdapterStream::CMtlToBinaryAdapterStream(const boost::shared_ptr<io::io_dev_t>& device)
    : stream_(device) {}

CMtlToBinaryAdapterStream::~CMtlToBinaryAdapterStream() = default;

std::string CMtlToBinaryAdapterStream::ReadMessage() {
    const std::vector<char> bytes = ReadBinary();
    return std::string(bytes.begin(), bytes.end());
}

void CMtlToBinaryAdapterStream::WriteMessage(const std::string& text) {
    WriteBinary(text.data(), text.size());
}

void CMtlToBinaryAdapterStream::Flush() {}

std::vector<char> CMtlToBinaryAdapterStream::ReadBinary() {
    unsigned char word[4] = {0, 0, 0, 0};
    if (stream_.read(word, sizeof word) != sizeof word) {
        throw exc::runtime_exc_t(kShortRead);
    }
    const uint32_t length = static_cast<uint32_t>(word[0]) | static_cast<uint32_t>(word[1]) << 8 |
                            static_cast<uint32_t>(word[2]) << 16 | static_cast<uint32_t>(word[3]) << 24;
    if (length == 0) {
        return {};
    }
    if (length > kMaxFrameSize) {
        throw CMtlProtocolExc("MTL command size more than 1 GB");
    }
    // The buffer grows with the bytes that arrive, so a peer that announces a large frame and
    // sends less makes the reader hold little more than what came.
    std::vector<char> payload;
    io::read_exact_in_pieces(
        stream_, length,
        [&payload](uint64_t done, uint64_t piece) {
            payload.resize(done + piece);
            return payload.data() + done;
        },
        [](uint64_t, uint64_t) { throw exc::runtime_exc_t(kShortRead); });
    return payload;
}

void CMtlToBinaryAdapterStream::WriteBinary(const void* data, size_t size) {
    const uint32_t length = range_cast<uint32_t>(size);
    const unsigned char word[4] = {
        static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
        static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
    stream_.write(word, sizeof word);
    if (length > 0) {
        stream_.write(data, length);
    }
    stream_.flush();
}

bool CMtlToBinaryAdapterStream::SupportsFeature(int) {
    return true;
}

}  // namespace utility
}  // namespace mtl
