#include "fuzz/support/fuzz_support.h"

#include <ftw.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fuzz_support {

void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz check failed: %s at %s:%d\n", what, file, line);
    std::fflush(stderr);
    std::abort();
}

uint8_t input_t::byte() {
    return at_ < size_ ? static_cast<uint8_t>(data_[at_++]) : 0;
}

std::string input_t::line() {
    const void* end = std::memchr(data_ + at_, '\n', size_ - at_);
    const size_t stop = end ? static_cast<size_t>(static_cast<const char*>(end) - data_) : size_;
    std::string out(data_ + at_, stop - at_);
    at_ = end ? stop + 1 : size_;
    return out;
}

std::string input_t::piece() {
    const size_t wanted = byte();
    const size_t n = wanted < size_ - at_ ? wanted : size_ - at_;
    std::string out(data_ + at_, n);
    at_ += n;
    return out;
}

std::string input_t::rest() {
    std::string out(data_ + at_, size_ - at_);
    at_ = size_;
    return out;
}

namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    return std::remove(path);
}

struct temp_folder_holder_t {
    std::string path;
    ~temp_folder_holder_t() {
        if (!path.empty()) {
            nftw(path.c_str(), remove_entry, 8, FTW_DEPTH | FTW_PHYS);
        }
    }
};

}  // namespace

const std::string& temp_folder() {
    static temp_folder_holder_t holder;
    if (holder.path.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kavor-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            fail("mkdtemp of the temporary folder", __FILE__, __LINE__);
        }
        holder.path = pattern;
    }
    return holder.path;
}

}  // namespace fuzz_support
