// Stack traces: the calling thread's stack as text lines, innermost frame first, one per
// frame:
//
//   "[ 3] Return address: [0x00007f...] Symbol address: [0x0000000000021e4f] Name: [_ZN...] File:
//   [/usr/lib/...so]."
//
// frame number (right-aligned in two characters), return address, the address relative to
// the load base of a shared object or position-independent executable (the address itself
// for an executable at a fixed address), the dynamic linker's symbol name (mangled, empty
// when unknown) and the mapped file (empty for an anonymous mapping). A frame that lies in
// no mapping gives no line; the numbering still counts it. At most 128 frames are taken.
//
// Meant for error paths and exception construction: each call reads and sorts the process
// memory map. No shared state; the trace describes the calling thread only.
#pragma once

#include <string>
#include <vector>

#include "CommonLib/errors/format_arg.h"

namespace logging {

// The frame number of a stack-trace line, rendered right-aligned in a field of two
// characters filled with blanks (" 3", "12", "123").
struct stack_frame_number_t {
    unsigned long index = 0;
};

}  // namespace logging

template <>
struct format_arg_traits<logging::stack_frame_number_t> {
    static std::string to_text(const logging::stack_frame_number_t& number);
};

// The lines of the calling thread's stack, leaving out the `skip` innermost frames (the
// first frame is this function's own). Failures to read the memory map are standard
// exceptions; errno is kept across the formatting of each line. The memory map comes from
// posix::proc::read_self_maps; one that cannot be read gives no lines.
std::vector<std::string> collect_stack_trace(unsigned skip);

// The same; the exception classes call it with 0.
std::vector<std::string> get_stack_trace(unsigned skip);

// Writes the lines of collect_stack_trace(skip + 1) as info lines on the general section, at
// the calling thread's depth; the caller's own frame is the first line with skip 0. Never throws.
void log_stack_trace(unsigned skip) noexcept;
// error(text) on the general section, then log_stack_trace(0): for paths that should never be
// reached, which then throw. Never throws.
void log_error_with_stack_trace(const std::string& text) noexcept;
