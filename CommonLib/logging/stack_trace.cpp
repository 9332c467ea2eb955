#include "CommonLib/logging/stack_trace.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>

#include <dlfcn.h>
#include <execinfo.h>

#include "CommonLib/errors/errno_guard.h"
#include "CommonLib/errors/format_message.h"
#include "CommonLib/text/number_text.h"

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

// One line of /proc/self/maps.
struct mapping_t {
    uintptr_t start = 0;
    uintptr_t end = 0;
    uintptr_t offset = 0;
    unsigned long inode = 0;
    bool readable = false;
    std::string path;
};

std::vector<mapping_t> read_memory_map() {
    std::ifstream maps("/proc/self/maps");
    if (!maps) {
        throw std::runtime_error("Failed to open /proc/self/maps");
    }
    std::vector<mapping_t> result;
    std::string line;
    while (std::getline(maps, line)) {
        mapping_t m;
        char perms[8] = {};
        unsigned long long start = 0;
        unsigned long long end = 0;
        unsigned long long offset = 0;
        int path_at = -1;
        if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %*s %lu %n", &start, &end, perms, &offset, &m.inode,
                        &path_at) < 5) {
            continue;
        }
        m.start = static_cast<uintptr_t>(start);
        m.end = static_cast<uintptr_t>(end);
        m.offset = static_cast<uintptr_t>(offset);
        m.readable = perms[0] == 'r';
        if (path_at >= 0 && static_cast<size_t>(path_at) < line.size()) {
            m.path = line.substr(static_cast<size_t>(path_at));
        }
        result.push_back(std::move(m));
    }
    return result;
}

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

    std::vector<mapping_t> mappings = read_memory_map();
    std::sort(mappings.begin(), mappings.end(),
              [](const mapping_t& a, const mapping_t& b) { return a.end < b.end; });

    // Load bases of the ELF images and the low byte of their object type (3 = shared object
    // or position-independent executable, whose addresses are shown relative to the base).
    std::map<uintptr_t, unsigned char> elf_types;
    for (const mapping_t& m : mappings) {
        if (m.inode != 0 && m.end - m.start > 16 && m.offset == 0 && m.readable) {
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
                                         [](uintptr_t a, const mapping_t& m) { return a < m.end; });
        if (it == mappings.end() || it->start > address) {
            continue;  // in no mapping: no line, but the frame keeps its number
        }
        const uintptr_t base = it->start - it->offset;
        const auto type = elf_types.find(base);
        const uintptr_t relative = type != elf_types.end() && type->second == 3 ? address - base : address;

        Dl_info info{};
        const char* symbol =
            ::dladdr(frames[skip + i], &info) != 0 && info.dli_sname != nullptr ? info.dli_sname : "";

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
