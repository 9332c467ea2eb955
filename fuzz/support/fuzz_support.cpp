/*
 * Backs the fuzz targets with an input cursor, a failure exit, a log receiver in memory and a
 * temporary folder. The cursor's reads share one offset that never passes the size, so the
 * subtractions for what is left cannot wrap. Log records gather in a single receiver that attach
 * creates, so attach must come before take, which dereferences it.
 */
#include "fuzz/support/fuzz_support.h"

#include <ftw.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/log.h"
#include "CommonLib/logging/log_file.h"

namespace fuzz_support {

void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz check failed: %s at %s:%d\n", what, file, line);
    std::fflush(stderr);
    std::abort();
}

uint8_t input_t::byte() {
    // At the end this gives 0 and leaves the offset alone, so piece() then returns an empty
    // string.
    return at_ < size_ ? static_cast<uint8_t>(data_[at_++]) : 0;
}

std::string input_t::line() {
    const void* end = std::memchr(data_ + at_, '\n', size_ - at_);
    const size_t stop = end ? static_cast<size_t>(static_cast<const char*>(end) - data_) : size_;
    std::string out(data_ + at_, stop - at_);
    // For "ab\ncd" read from the start, stop is 2, "ab" is returned and the offset becomes 3, past
    // the line end.
    at_ = end ? stop + 1 : size_;
    return out;
}

std::string input_t::piece() {
    const size_t wanted = byte();
    // byte() has already moved past the length, so only the bytes after it count: a length of 200
    // with 5 bytes left gives 5.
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
            // FTW_DEPTH visits a folder after its contents, since remove() fails on a folder that
            // still has entries. FTW_PHYS keeps the walk from following symbolic links out of the
            // folder.
            nftw(path.c_str(), remove_entry, 8, FTW_DEPTH | FTW_PHYS);
        }
    }
};

// Keeps the records until they are taken.
class memory_receiver_t : public logging::receiver::log_file_t {
public:
    void write(const std::string& record) override {
        std::lock_guard<std::mutex> lock(mutex_);
        text_ += record;
    }
    const std::string& path() const override { return path_; }
    const std::string& line_end() const override { return line_end_; }
    uint64_t size() const override { return 0; }
    void compress_to(const boost::shared_ptr<util::zip_writer_t>&, const std::function<void()>&) override {}

    std::string take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string text;
        // Swapping under the lock means a record lands whole in this take or in the next, never in
        // both.
        text.swap(text_);
        return text;
    }

private:
    const std::string path_;
    const std::string line_end_ = "\n";
    std::mutex mutex_;
    std::string text_;  // guarded by mutex_
};

boost::shared_ptr<memory_receiver_t>& memory_receiver() {
    static boost::shared_ptr<memory_receiver_t> receiver;
    return receiver;
}

}  // namespace

log_text_t& log_text_t::attach() {
    static log_text_t text;
    // The initialiser of a static local runs once, even when several threads call attach together.
    static const bool attached = [] {
        memory_receiver() = boost::make_shared<memory_receiver_t>();
        logging::log_t::instance()->set_receiver(memory_receiver());
        logging::log_t::instance()->flush_buffered();
        return true;
    }();
    (void)attached;
    return text;
}

std::string log_text_t::take() {
    logging::log_t::instance()->write_out();
    return memory_receiver()->take();
}

const std::string& temp_folder() {
    static temp_folder_holder_t holder;
    if (holder.path.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kavor-fuzz-XXXXXX";
        // mkdtemp replaces the X's in place, so it needs the string's writable buffer. The holder
        // gets the path only after success, so its destructor never removes a folder that was not
        // made here.
        if (!mkdtemp(pattern.data())) {
            fail("mkdtemp of the temporary folder", __FILE__, __LINE__);
        }
        holder.path = pattern;
    }
    return holder.path;
}

}  // namespace fuzz_support
