#include "mtl/utility/mtl_to_binary_adapter_stream.h"

#include "CommonLib/errors/runtime_exc.h"
#include "mtl/utility/mtl_frame.h"
#include "mtl/utility/mtl_protocol_exc.h"

namespace mtl {
namespace utility {

namespace {

const char kShortRead[] = "Unable to read data from stream";

}  // namespace

CMtlToBinaryAdapterStream::CMtlToBinaryAdapterStream(const boost::shared_ptr<io::io_dev_t>& device,
                                                     boost::shared_ptr<frame_budget_t> budget)
    : stream_(device),
      budget_(std::move(budget)),
      admit_(budget_ ? mtl_frame_admit_t([this](uint32_t length, uint64_t received, uint64_t more) {
          admit(length, received, more);
      })
                     : mtl_frame_admit_t()) {}

CMtlToBinaryAdapterStream::~CMtlToBinaryAdapterStream() {
    release_held();
}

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
    return read_mtl_frame_text(stream_, frame_errors(), admit_);
}

void CMtlToBinaryAdapterStream::WriteMessage(const std::string& text) {
    WriteBinary(text.data(), text.size());
}

void CMtlToBinaryAdapterStream::Flush() {}

std::vector<char> CMtlToBinaryAdapterStream::ReadBinary() {
    return read_mtl_frame(stream_, frame_errors(), admit_);
}

void CMtlToBinaryAdapterStream::WriteBinary(const void* data, size_t size) {
    // The answer goes out: the command it answers is done with its frames.
    release_held();
    write_mtl_frame(stream_, data, size);
}

void CMtlToBinaryAdapterStream::admit(uint32_t length, uint64_t received, uint64_t more) {
    if (budget_->try_reserve(more)) {
        held_ += more;
        return;
    }
    const uint64_t limit = budget_->limit();
    const uint64_t in_use = budget_->in_use();
    skip_mtl_payload(stream_, static_cast<uint32_t>(length - received), frame_errors());
    throw frame_refused_exc_t(length, limit, in_use);
}

void CMtlToBinaryAdapterStream::release_held() {
    if (held_ != 0) {
        budget_->release(held_);
        held_ = 0;
    }
}

bool CMtlToBinaryAdapterStream::SupportsFeature(int) {
    return true;
}

}  // namespace utility
}  // namespace mtl
