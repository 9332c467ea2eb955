#include "CommonLib/streams/mtl_stream.h"

namespace mtl {

CMTLStream::~CMTLStream() = default;

void CMTLStream::Flush() {}

std::vector<char> CMTLStream::ReadBinary() {
    return std::vector<char>();
}

void CMTLStream::WriteBinary(const void*, size_t) {}

bool CMTLStream::SupportsFeature(int) {
    return false;
}

}  // namespace mtl
