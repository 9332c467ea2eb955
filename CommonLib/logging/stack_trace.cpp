#include "CommonLib/logging/stack_trace.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include <dlfcn.h>
#include <execinfo.h>

#include "CommonLib/errors/errno_guard.h"
#include "CommonLib/errors/format_message.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/threads/process_info.h"

std::string format_arg_traits<logging::stack_frame_number_t>::to_text(
    const logging::stack_frame_number_t& number) {
    std::string digits = ::to_text(number.index);
    if (digits.size() < 2) {
        digits.insert(digits.begin(), 2 - digits.size(), ' ');
    }
    return digits;
}

namespace {

constexpr int kMaxFrames = 128;

std::string address_text(uintptr_t address) {
    return util::to_hex_0x<unsigned long long>(address);
}

}  // namespace

std::vector<std::string> collect_stack_trace(unsigned skip) {
    void* frames[kMaxFrames] = {};
    const int n = ::backtrace(frames, kMaxFrames);
    if (n <= 0 || static_cast<unsigned>(n) <= skip) {
        return {};
    }

    using mapping_t = posix::proc::SMemoryMapping;
    std::vector<mapping_t> mappings = posix::proc::read_self_maps();
    std::sort(mappings.begin(), mappings.end(),
              [](const mapping_t& a, const mapping_t& b) { return a.end < b.end; });

    // Load bases of the ELF images and the low byte of their object type (3 = shared object
    // or position-independent executable, whose addresses are shown relative to the base).
    std::map<uint64_t, unsigned char> elf_types;
    for (const mapping_t& m : mappings) {
        if (m.inode != 0 && m.end - m.start > 16 && m.offset == 0 &&
            (m.permissions & mapping_t::kReadable) != 0) {
            const auto* header = reinterpret_cast<const unsigned char*>(m.start);
            if (header[0] == 0x7F && header[1] == 'E' && header[2] == 'L' && header[3] == 'F') {
                elf_types[m.start] = header[16];
            }
        }
    }

    std::vector<std::string> lines;
    const unsigned count = static_cast<unsigned>(n) - skip;
    for (unsigned i = 0; i < count; ++i) {
        const auto address = reinterpret_cast<uintptr_t>(frames[skip + i]);
        const auto it = std::upper_bound(mappings.begin(), mappings.end(), address,
                                         [](uint64_t a, const mapping_t& m) { return a < m.end; });
        if (it == mappings.end() || it->start > address) {
            continue;  // in no mapping: no line, but the frame keeps its number
        }
        Dl_info info{};
        const bool known = ::dladdr(frames[skip + i], &info) != 0;
        const char* symbol = known && info.dli_sname != nullptr ? info.dli_sname : "";

        // The loader's base of the image; a segment's start less its file offset is the base only
        // where the linker placed the segment at its own file offset (ld.bfd does, lld need not).
        const uint64_t base = known && info.dli_fbase != nullptr ? reinterpret_cast<uintptr_t>(info.dli_fbase)
                                                                 : it->start - it->offset;
        const auto type = elf_types.find(base);
        const uint64_t relative = type != elf_types.end() && type->second == 3 ? address - base : address;

        exc::errno_guard_t keep;
        lines.push_back(
            format_message("[{}] Return address: [{}] Symbol address: [{}] Name: [{}] File: [{}].",
                           logging::stack_frame_number_t{i}, address_text(address), address_text(relative),
                           symbol, it->path));
    }
    return lines;
}

std::vector<std::string> get_stack_trace(unsigned skip) {
    return collect_stack_trace(skip);
}

void log_stack_trace(unsigned skip) noexcept {
    try {
        logging::log_section_t& log = logging::general_section();
        for (const std::string& line : collect_stack_trace(skip + 1)) {
            log.message(line);
        }
    } catch (const std::exception&) {
        // Logging never throws; the lines not yet written are lost.
    }
}

void log_error_with_stack_trace(const std::string& text) noexcept {
    logging::general_section().error(text);
    log_stack_trace(0);
}
