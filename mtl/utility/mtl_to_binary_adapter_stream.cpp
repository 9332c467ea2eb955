#include "mtl/utility/mtl_to_binary_adapter_stream.h"

#include <algorithm>

#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/runtime_exc.h"
#include "mtl/utility/mtl_protocol_exc.h"

namespace mtl {
namespace utility {

namespace {

const char kShortRead[] = "Unable to read data from stream";
// What the first read of a payload may take: every command document fits.
constexpr size_t kFirstPiece = 64 * 1024;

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
    // sends less makes the reader hold no more than about twice what came.
    std::vector<char> payload;
    size_t received = 0;
    while (received < length) {
        const size_t target = std::min<size_t>(length, std::max(kFirstPiece, 2 * received));
        payload.resize(target);
        const size_t piece = target - received;
        if (stream_.read(payload.data() + received, piece) != piece) {
            throw exc::runtime_exc_t(kShortRead);
        }
        received = target;
    }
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
