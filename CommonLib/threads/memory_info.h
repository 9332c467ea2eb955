// The host's memory figures from "/proc/meminfo", in bytes; the buffer pool decides whether to
// grow by the available figure in MiB:
//
//   if (util::get_available_memory_mb() > reserve_mb) { ... grow ... }
//
// No state; safe in any thread.
#pragma once

#include <cstdint>
#include <string>

namespace util {

// Byte counts, 0 until read.
struct SMemoryInfo {
    uint64_t total = 0;      // MemTotal
    uint64_t free = 0;       // MemFree
    uint64_t available = 0;  // MemAvailable (absent on old kernels: stays 0)

    uint64_t GetTotal() const { return total; }
    uint64_t GetFree() const { return free; }
    uint64_t GetAvailable() const { return available; }
};

// The "MemTotal", "MemFree" and "MemAvailable" lines of `path` (exact keys), each value with
// " kB" removed, parsed and multiplied by 1024. Never throws: a failure stops the reading, is
// logged on the "cli" section as a warning "Failed to get information about memory" with the
// exception, and the fields read so far are returned.
SMemoryInfo get_memory_info(const std::string& path = "/proc/meminfo");

// get_memory_info().available / 1 048 576, truncated; 0 when it could not be read.
uint64_t get_available_memory_mb();

}  // namespace util
