#include "CommonLib/threads/memory_info.h"

#include <exception>

#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/threads/procfs_file.h"

namespace util {

namespace {

std::string without_kb(std::string value) {
    static const std::string kUnit = " kB";
    for (size_t at = value.find(kUnit); at != std::string::npos; at = value.find(kUnit, at)) {
        value.erase(at, kUnit.size());
    }
    return value;
}

}  // namespace

SMemoryInfo get_memory_info(const std::string& path) {
    SMemoryInfo info;
    try {
        for (const auto& pair : parse_procfs_file(path)) {
            uint64_t* field = nullptr;
            if (pair.first == "MemFree") {
                field = &info.free;
            } else if (pair.first == "MemTotal") {
                field = &info.total;
            } else if (pair.first == "MemAvailable") {
                field = &info.available;
            }
            if (field != nullptr) {
                *field = parse_integer(without_kb(pair.second)) * 1024;
            }
        }
    } catch (const std::exception& e) {
        logging::cli_section().warning_with_exception("Failed to get information about memory", e);
    }
    return info;
}

uint64_t get_available_memory_mb() {
    return get_memory_info().available / 1048576;
}

}  // namespace util
