// Exact transfers on a stream: one read or write of the full size, and an error when the
// device moved fewer bytes. Used for raw words of binary forms.
//
//   int64_t seconds = 0;
//   io::read_exact(stream, &seconds, sizeof seconds);
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "CommonLib/streams/io_dev_redirector.h"

namespace io {

namespace detail {
// The read_exact error with the given counts.
[[noreturn]] void throw_short_read(uint64_t received, uint64_t expected);
}  // namespace detail

// One read of `size` bytes; a different count raises exc::runtime_exc_t
// "Failed to retrieve value from the binary stream: received less bytes (%1) than expected (%2).".
// Exceptions of the device pass through.
void read_exact(io_dev_redirector_t& stream, void* buffer, uint64_t size);

// Reads up to `size` bytes into `buffer`, asking the device again after each partial read,
// until all have come or a read gives 0 (the end of the stream); returns the count received
// (`size` unless the stream ended). For forms whose readers must not take a partial read for
// the end. Exceptions of the device pass through.
uint64_t read_until_complete(io_dev_redirector_t& stream, void* buffer, uint64_t size);

// Raises the read_exact error for a read of `size` bytes when only `available` can arrive: a
// length stated inside an in-memory record, checked against what the record holds before room
// is made for it. Returns when `size` <= `available`.
void require_available(uint64_t available, uint64_t size);

// One write of `size` bytes; a different count raises exc::runtime_exc_t
// "Failed to write value to the binary stream: written less bytes (%1) than expected (%2).".
// Exceptions of the device pass through.
void write_exact(io_dev_redirector_t& stream, const void* buffer, uint64_t size);

// The largest piece read_exact_in_pieces asks of the device at once.
constexpr uint64_t kMaxReadPiece = 1024 * 1024;

// Reads exactly `size` bytes whose count came from outside (a peer, a file) without making
// room for bytes that have not arrived: one read per piece of at most kMaxReadPiece bytes.
// Before each piece `room(done, n)` must make room for `n` more bytes after the `done` bytes
// already read (the caller grows its buffer) and return where they go. A short piece calls
// `short_read(received, size)` with the bytes received in all, which must throw; the form
// without it raises the read_exact error, as one exact read of `size` would. Exceptions of the
// device and of `room` pass through.
template <typename Room, typename ShortRead>
void read_exact_in_pieces(io_dev_redirector_t& stream, uint64_t size, Room&& room, ShortRead&& short_read) {
    uint64_t done = 0;
    while (done < size) {
        const uint64_t piece = std::min(kMaxReadPiece, size - done);
        void* const target = room(done, piece);
        const uint64_t received = stream.read(target, piece);
        if (received != piece) {
            short_read(done + std::min(received, piece), size);
        }
        done += piece;
    }
}

template <typename Room>
void read_exact_in_pieces(io_dev_redirector_t& stream, uint64_t size, Room&& room) {
    read_exact_in_pieces(stream, size, std::forward<Room>(room), [](uint64_t received, uint64_t expected) {
        detail::throw_short_read(received, expected);
    });
}

}  // namespace io
