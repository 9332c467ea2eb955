// The record format of the binary performance log, which the writer (perf_log_writer.h) and
// the reader (perf_log_reader.h) share. A log file is the plain concatenation of records, with
// no file header, trailer or padding; all integers are little-endian. A record is a 20-byte
// header followed by its payload:
//
//   offset 0  u64  time stamp: CLOCK_MONOTONIC nanoseconds when the record was added
//   offset 8  u32  event id: group (id >> 8) and index within the group (id & 0xFF)
//   offset 12 u32  payload length in bytes
//   offset 16 u32  thread hash: low 32 bits of (thread id ^ (thread id >> 32))
//   offset 20      payload: arguments, each one type byte and its value
//
// Argument types and their value bytes: 0 "int" (i32), 1 "file size" (u64), 2 "bool" (i32, any
// non-zero is true; never written here), 3 "astr" (the text and one zero byte), 4 "time" (file
// time, u64 of 100-ns intervals since 1601). There is no argument count: the payload ends them.
#pragma once

#include <cstdint>

namespace perf {

constexpr uint32_t kRecordHeaderSize = 20;

// Argument type codes.
constexpr uint8_t kArgInt = 0;
constexpr uint8_t kArgFileSize = 1;
constexpr uint8_t kArgBool = 2;
constexpr uint8_t kArgText = 3;
constexpr uint8_t kArgFileTime = 4;

// The header fields as in the file.
struct record_header_t {
    uint64_t time = 0;
    uint32_t event_id = 0;
    uint32_t length = 0;
    uint32_t thread_hash = 0;
};

// The low 32 bits of the id with its high 32 bits XORed into them.
constexpr uint32_t thread_hash_of(uint64_t thread_id) {
    return static_cast<uint32_t>(thread_id ^ (thread_id >> 32));
}

// The calling thread's hash (util::get_current_thread_id).
uint32_t current_thread_hash();

// CLOCK_MONOTONIC as seconds * 1,000,000,000 + nanoseconds.
uint64_t monotonic_ns();

namespace detail {

inline void put_le32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}
inline void put_le64(uint8_t* out, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}
inline uint32_t get_le32(const uint8_t* in) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | in[i];
    }
    return value;
}
inline uint64_t get_le64(const uint8_t* in) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | in[i];
    }
    return value;
}

}  // namespace detail

// The 20 header bytes of `header` at `out` / the header read from 20 bytes at `in`.
inline void store_header(const record_header_t& header, uint8_t* out) {
    detail::put_le64(out, header.time);
    detail::put_le32(out + 8, header.event_id);
    detail::put_le32(out + 12, header.length);
    detail::put_le32(out + 16, header.thread_hash);
}
inline record_header_t load_header(const uint8_t* in) {
    record_header_t header;
    header.time = detail::get_le64(in);
    header.event_id = detail::get_le32(in + 8);
    header.length = detail::get_le32(in + 12);
    header.thread_hash = detail::get_le32(in + 16);
    return header;
}

}  // namespace perf
