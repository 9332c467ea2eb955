// A device for the streams tests that gives or takes at most `limit` bytes per call (reads give
// 'r' bytes) and counts its calls, so that a test sees short transfers and how often a layer
// above called the device.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "CommonLib/streams/io_dev.h"

namespace test_support {

class short_dev_t : public io::io_dev_t {
public:
    explicit short_dev_t(uint64_t limit) : limit_(limit) {}
    uint64_t read(void* buffer, uint64_t size) override {
        ++calls;
        const uint64_t n = std::min(size, limit_);
        std::memset(buffer, 'r', n);
        return n;
    }
    uint64_t write(const void*, uint64_t size) override {
        ++calls;
        return std::min(size, limit_);
    }
    int calls = 0;

private:
    uint64_t limit_;
};

}  // namespace test_support
