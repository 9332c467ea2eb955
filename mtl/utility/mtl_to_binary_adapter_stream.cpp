#include "mtl/utility/mtl_to_binary_adapter_stream.h"

#include "CommonLib/errors/runtime_exc.h"
#include "mtl/utility/mtl_frame.h"
#include "mtl/utility/mtl_protocol_exc.h"

namespace mtl {
namespace utility {

namespace {

const char kShortRead[] = "Unable to read data from stream";

}  // namespace

CMtlToBinaryAdapterStream::CMtlToBinaryAdapterStream(const boost::shared_ptr<io::io_dev_t>& device)
    : stream_(device) {}

CMtlToBinaryAdapterStream::~CMtlToBinaryAdapterStream() = default;

namespace {

const mtl_frame_errors_t& frame_errors() {
    static const mtl_frame_errors_t errors{[](uint64_t) { throw exc::runtime_exc_t(kShortRead); },
                                           [] { throw CMtlProtocolExc("MTL command size more than 1 GB"); },
                                           [] { throw exc::runtime_exc_t(kShortRead); }};
    return errors;
}

}  // namespace

std::string CMtlToBinaryAdapterStream::ReadMessage() {
    // Straight into the text: a command of many megabytes is held once, not twice.
    return read_mtl_frame_text(stream_, frame_errors());
}

void CMtlToBinaryAdapterStream::WriteMessage(const std::string& text) {
    WriteBinary(text.data(), text.size());
}

void CMtlToBinaryAdapterStream::Flush() {}

std::vector<char> CMtlToBinaryAdapterStream::ReadBinary() {
    return read_mtl_frame(stream_, frame_errors());
}

void CMtlToBinaryAdapterStream::WriteBinary(const void* data, size_t size) {
    write_mtl_frame(stream_, data, size);
}

bool CMtlToBinaryAdapterStream::SupportsFeature(int) {
    return true;
}

}  // namespace utility
}  // namespace mtl
