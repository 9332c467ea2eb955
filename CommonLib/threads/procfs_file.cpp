#include "CommonLib/threads/procfs_file.h"

#include <cerrno>
#include <exception>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/posix_file.h"

namespace util {

namespace {

constexpr size_t kReadChunk = 4096;
const char* const kTrimSet = " \t\r\n";

std::string read_whole_file(const std::string& path) {
    try {
        const posix::posix_file_ptr_t file = posix::posix_file_t::OpenForRead(path);
        // Files under /proc report size 0, so the text grows while reads fill whole chunks.
        std::string content(kReadChunk, ' ');
        size_t used = 0;
        for (;;) {
            const uint64_t n = file->read(&content[used], kReadChunk);
            used += static_cast<size_t>(n);
            if (n != kReadChunk) {
                break;
            }
            content.resize(content.size() + kReadChunk, ' ');
        }
        content.resize(used);
        return content;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to read whole content of the file. Filepath: [{}]", path, e);
    }
}

std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(kTrimSet);
    if (first == std::string::npos) {
        return std::string();
    }
    const size_t last = text.find_last_not_of(kTrimSet);
    return text.substr(first, last - first + 1);
}

procfs_pairs_t to_pairs(const std::string& content) {
    try {
        procfs_pairs_t pairs;
        size_t start = 0;
        while (start <= content.size()) {
            size_t end = content.find('\n', start);
            if (end == std::string::npos) {
                end = content.size();
            }
            const size_t colon = content.find(':', start);
            if (colon != std::string::npos && colon < end) {
                pairs.emplace_back(trim(content.substr(start, colon - start)),
                                   trim(content.substr(colon + 1, end - colon - 1)));
            }
            start = end + 1;
        }
        return pairs;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to convert the file to a key-value vector. ContentSize: [{}]",
                                std::to_string(content.size()), e);
    }
}

[[noreturn]] void throw_errno_text(int code) {
    throw exc::runtime_exc_t(posix::get_errno_text(code));
}

}  // namespace

procfs_pairs_t parse_procfs_file(const std::string& path) {
    try {
        return to_pairs(read_whole_file(path));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to parse Linux ProcFs style file. Filepath: [{}]", path, e);
    }
}

uint64_t parse_integer(const std::string& text) {
    try {
        if (text.empty() || text[0] < '0' || text[0] > '9') {
            throw_errno_text(EINVAL);
        }
        uint64_t value = 0;
        size_t i = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
            if (value > (UINT64_MAX - digit) / 10) {
                throw_errno_text(ERANGE);
            }
            value = value * 10 + digit;
        }
        if (i != text.size()) {
            throw exc::runtime_exc_t(
                "Only part of the string is parsed as a number. ParsedNumber: [{}], String: [{}]", value,
                text);
        }
        return value;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to parse string as integer. String: [{}]", text, e);
    }
}

}  // namespace util
