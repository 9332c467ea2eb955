#include "mtl/utility/mtl_frame.h"

#include <algorithm>

#include "CommonLib/errors/range_cast.h"
#include "CommonLib/streams/exact_transfer.h"

namespace mtl {
namespace utility {

namespace {

// The room a payload of `length` grows to when `done` bytes have come and the next `piece` does
// not fit: an eighth more than what came (1 MiB at least), so that growing copies each byte about
// eight times at most while the room stays near the bytes; never beyond the length.
uint64_t next_room(uint32_t length, uint64_t done, uint64_t piece) {
    constexpr uint64_t kLeastStep = 1u << 20;
    const uint64_t step = std::max<uint64_t>(std::max(done / 8, kLeastStep), piece);
    return std::min<uint64_t>(length, done + step);
}

// Gives the payload room for exactly `room` bytes: a text's reserve would take twice its room
// whenever that is more than asked, and the room is what a caller counts.
template <typename Payload>
void grow_to(Payload& payload, size_t room) {
    Payload grown;
    grown.reserve(room);
    grown.assign(payload.begin(), payload.end());
    payload.swap(grown);
}

template <typename Payload>
Payload read_frame(io::io_dev_redirector_t& stream, const mtl_frame_errors_t& errors,
                   const mtl_frame_hooks_t& hooks) {
    unsigned char word[4] = {0, 0, 0, 0};
    uint64_t got = 0;
    if (hooks.begun) {
        // The first byte alone: the frame begins when it comes, not when the whole word has.
        got = io::read_until_complete(stream, word, 1);
        if (got == 1) {
            hooks.begun();
            got += io::read_until_complete(stream, word + 1, sizeof word - 1);
        }
    } else {
        got = io::read_until_complete(stream, word, sizeof word);
    }
    if (got != sizeof word) {
        errors.short_length(got);
    }
    const uint32_t length = static_cast<uint32_t>(word[0]) | static_cast<uint32_t>(word[1]) << 8 |
                            static_cast<uint32_t>(word[2]) << 16 | static_cast<uint32_t>(word[3]) << 24;
    if (length == 0) {
        return {};
    }
    if (length > kMaxMtlFrameSize) {
        errors.too_large();
    }
    if (hooks.announced) {
        hooks.announced(length);
    }
    // The buffer grows with the bytes that arrive, so a peer that announces a large frame and
    // sends less makes the reader hold little more than what came.
    Payload payload;
    uint64_t done = 0;
    uint64_t admitted = 0;  // the room `admit` was told of
    while (done < length) {
        const uint64_t piece = std::min<uint64_t>(io::kMaxReadPiece, length - done);
        if (done + piece > payload.capacity()) {
            const uint64_t room = next_room(length, done, piece);
            if (hooks.admit) {
                hooks.admit(length, done, room - admitted);
                admitted = room;
            }
            grow_to(payload, static_cast<size_t>(room));
        }
        payload.resize(static_cast<size_t>(done + piece));
        if (io::read_until_complete(stream, &payload[static_cast<size_t>(done)], piece) != piece) {
            errors.short_payload();
        }
        done += piece;
    }
    return payload;
}

}  // namespace

std::vector<char> read_mtl_frame(io::io_dev_redirector_t& stream, const mtl_frame_errors_t& errors,
                                 const mtl_frame_hooks_t& hooks) {
    return read_frame<std::vector<char>>(stream, errors, hooks);
}

std::string read_mtl_frame_text(io::io_dev_redirector_t& stream, const mtl_frame_errors_t& errors,
                                const mtl_frame_hooks_t& hooks) {
    return read_frame<std::string>(stream, errors, hooks);
}

void skip_mtl_payload(io::io_dev_redirector_t& stream, uint32_t length, const mtl_frame_errors_t& errors) {
    char piece[65536];
    for (uint64_t left = length; left > 0;) {
        const uint64_t size = std::min<uint64_t>(sizeof piece, left);
        if (io::read_until_complete(stream, piece, size) != size) {
            errors.short_payload();
        }
        left -= size;
    }
}

void write_mtl_frame(io::buffered_bin_stream_tt& stream, const void* data, size_t size) {
    const uint32_t length = range_cast<uint32_t>(size);
    const unsigned char word[4] = {
        static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
        static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
    io::write_exact(stream, word, sizeof word);
    if (length > 0) {
        io::write_exact(stream, data, length);
    }
    stream.flush();
}

}  // namespace utility
}  // namespace mtl
