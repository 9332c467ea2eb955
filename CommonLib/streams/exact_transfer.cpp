#include "CommonLib/streams/exact_transfer.h"

#include "CommonLib/errors/runtime_exc.h"

namespace io {

namespace detail {

void throw_short_read(uint64_t received, uint64_t expected) {
    throw exc::runtime_exc_t(
        "Failed to retrieve value from the binary stream: received less bytes (%1) than expected (%2).",
        received, expected);
}

}  // namespace detail

void read_exact(io_dev_redirector_t& stream, void* buffer, uint64_t size) {
    const uint64_t received = stream.read(buffer, size);
    if (received != size) {
        detail::throw_short_read(received, size);
    }
}

uint64_t read_until_complete(io_dev_redirector_t& stream, void* buffer, uint64_t size) {
    uint64_t done = 0;
    while (done < size) {
        const uint64_t received = stream.read(static_cast<char*>(buffer) + done, size - done);
        if (received == 0) {
            break;
        }
        done += std::min(received, size - done);
    }
    return done;
}

void require_available(uint64_t available, uint64_t size) {
    if (available < size) {
        detail::throw_short_read(available, size);
    }
}

void write_exact(io_dev_redirector_t& stream, const void* buffer, uint64_t size) {
    const uint64_t written = stream.write(buffer, size);
    if (written != size) {
        throw exc::runtime_exc_t(
            "Failed to write value to the binary stream: written less bytes (%1) than expected (%2).",
            written, size);
    }
}

}  // namespace io
