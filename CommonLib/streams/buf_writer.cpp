#include "CommonLib/streams/buf_writer.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include <boost/make_shared.hpp>

namespace cnt {

CBufWriter::CBufWriter() : array_(boost::make_shared<array_t<char>>()) {}

void CBufWriter::Write(const void* data, uint64_t n) {
    if (n == 0) {
        return;
    }
    const uint64_t need = length_ + n;
    if (need > array_->size()) {
        const uint64_t room = need % kGrowthStep == 0 ? need : (need / kGrowthStep + 1) * kGrowthStep;
        array_->resize(static_cast<size_t>(room), '\0');
    }
    std::memcpy(array_->data() + length_, data, static_cast<size_t>(n));
    length_ = need;
}

void CBufWriter::WriteInt32(int value) {
    const auto u = static_cast<uint32_t>(value);
    const unsigned char bytes[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                    static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
    Write(bytes, sizeof bytes);
}

void CBufWriter::WriteString(const std::string& value) {
    // The length field has 32 bits; a longer string cannot be written truthfully.
    if (value.size() > std::numeric_limits<uint32_t>::max()) {
        throw std::length_error("CBufWriter::WriteString: string longer than 4 GiB");
    }
    WriteInt32(static_cast<int>(static_cast<uint32_t>(value.size())));
    Write(value.data(), value.size());
}

boost::shared_ptr<array_t<char>> CBufWriter::GetData() const {
    return boost::make_shared<array_t<char>>(array_->begin(),
                                             array_->begin() + static_cast<std::ptrdiff_t>(length_));
}

}  // namespace cnt
