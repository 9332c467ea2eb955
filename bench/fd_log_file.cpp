/*
 * Appends log records to a file in two ways: straight to a descriptor, looping until the kernel
 * has taken the whole record, or through a stdio stream that holds bytes until its buffer fills,
 * flush() runs or the stream is closed.
 */
#include "bench/fd_log_file.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace bench {

fd_log_file_t::fd_log_file_t(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0664);
    if (fd_ < 0) {
        throw std::runtime_error("Cannot open " + path + ": " + std::strerror(errno));
    }
}

fd_log_file_t::~fd_log_file_t() {
    ::close(fd_);
}

void fd_log_file_t::write(const std::string& record) {
    const char* data = record.data();
    size_t left = record.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, data, left);
        // A signal that interrupts the call before a byte is taken leaves data and left as they
        // were, so the same bytes are tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw std::runtime_error("Cannot write " + path_ + ": " + std::strerror(errno));
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    // Reached only once the whole record is written, so a throw leaves the count as it was.
    size_ += record.size();
}

stdio_log_file_t::stdio_log_file_t(const std::string& path) : path_(path) {
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) {
        throw std::runtime_error("Cannot open " + path + ": " + std::strerror(errno));
    }
}

stdio_log_file_t::~stdio_log_file_t() {
    std::fclose(file_);
}

void stdio_log_file_t::write(const std::string& record) {
    if (std::fwrite(record.data(), 1, record.size(), file_) != record.size()) {
        throw std::runtime_error("Cannot write " + path_);
    }
    size_ += record.size();
}

void stdio_log_file_t::flush() {
    std::fflush(file_);
}

}  // namespace bench
