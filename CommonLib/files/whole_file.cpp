#include "CommonLib/files/whole_file.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"

namespace {

constexpr uint64_t kPieceSize = 1024;

}  // namespace

void write_all_file(IIoFile& file, const std::string& data) {
    try {
        const char* next = data.data();
        uint64_t remaining = data.size();
        while (remaining > 0) {
            const uint64_t piece = std::min(remaining, kPieceSize);
            file.write(piece, next);
            next += piece;
            remaining -= piece;
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to write all file.", "IIoFile", e);
    }
}

uint64_t read_all_file(IIoFile& file, void* buffer, uint64_t capacity, bool zero_fill) {
    char* const out = static_cast<char*>(buffer);
    uint64_t total = 0;
    try {
        const uint64_t size = file.get_size();
        if (capacity < size) {
            throw exc::runtime_exc_t("Size of buffer [%1] less than file size [%2]", capacity, size);
        }
        char staging[kPieceSize];
        for (;;) {
            const uint64_t count = file.read(staging, kPieceSize);
            if (count == 0) {
                break;
            }
            if (total + count > capacity) {
                throw exc::runtime_exc_t("The size of the data read [%1] has exceeded the buffer size [%2]",
                                         total + count, capacity);
            }
            std::memcpy(out + total, staging, count);
            total += count;
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to read all file into buffer.", "IIoFile", e);
    }
    if (zero_fill && total < capacity) {
        std::memset(out + total, 0, capacity - total);
    }
    return total;
}

void read_all_file(IIoFile& file, std::string& out) {
    try {
        out.clear();
        out.resize(file.get_size());
        read_all_file(file, &out[0], out.size(), false);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to read all file into string.", "IIoFile", e);
    }
}
