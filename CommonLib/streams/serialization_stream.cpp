#include "CommonLib/streams/serialization_stream.h"

#include <cstring>
#include <utility>

#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/message_blob.h"

namespace io {
namespace message {

namespace {

[[noreturn]] void throw_not_enough_data() {
    throw exc::runtime_exc_t("CSerializationStream::Read(): Failed to read from buffer, not enough data");
}

}  // namespace

CSerializationStream::CSerializationStream(boost::shared_ptr<Blob> blob) : blob_(std::move(blob)) {
    if (!blob_) {
        throw exc::runtime_exc_t(
            "CSerializationStream::CSerializationStream(): Incorrect parameter <data: {null}>");
    }
    data_ = blob_->GetData();
    // A blob never exceeds Blob::kMaxSize, which fits.
    length_ = range_cast<int32_t>(blob_->GetLength());
}

void CSerializationStream::Write(const void* data, int32_t n) {
    if (n == 0) {
        return;
    }
    // Compared unsigned, so a negative count is refused as too large.
    if (static_cast<uint32_t>(n) > remaining()) {
        throw exc::runtime_exc_t(
            "CSerializationStream::Write(): Failed to write into buffer, not enough space");
    }
    std::memcpy(data_ + position_, data, static_cast<size_t>(n));
    position_ += n;
}

void CSerializationStream::Read(void* data, int32_t n) {
    if (n == 0) {
        return;
    }
    if (static_cast<uint32_t>(n) > remaining()) {
        throw_not_enough_data();
    }
    std::memcpy(data, data_ + position_, static_cast<size_t>(n));
    position_ += n;
}

const char* CSerializationStream::consume(uint64_t n) {
    if (n == 0) {
        return data_;
    }
    if (n > remaining()) {
        throw_not_enough_data();
    }
    const char* start = data_ + position_;
    position_ += static_cast<int32_t>(n);
    return start;
}

}  // namespace message
}  // namespace io
