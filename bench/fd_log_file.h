// bench::fd_log_file_t: a log receiver that appends every record to an open file descriptor
// with one write(2) per record, as a log file on disk does; bench::stdio_log_file_t: the same
// through a buffered stdio stream, flushed only when asked, as spdlog's basic file sink does.
// Both exist for the logging benchmarks only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/log_file.h"

namespace bench {

class fd_log_file_t : public logging::receiver::log_file_t {
public:
    // Appends to `path`, created or truncated; throws std::runtime_error when it cannot be opened.
    explicit fd_log_file_t(const std::string& path);
    ~fd_log_file_t() override;
    fd_log_file_t(const fd_log_file_t&) = delete;
    fd_log_file_t& operator=(const fd_log_file_t&) = delete;

    // Writes the whole record; throws std::runtime_error on a failed write.
    void write(const std::string& record) override;
    const std::string& path() const override { return path_; }
    const std::string& line_end() const override { return line_end_; }
    uint64_t size() const override { return size_; }
    void compress_to(const boost::shared_ptr<util::zip_writer_t>&, const std::function<void()>&) override {}

private:
    const std::string path_;
    const std::string line_end_ = "\n";
    int fd_ = -1;
    uint64_t size_ = 0;
};

class stdio_log_file_t : public logging::receiver::log_file_t {
public:
    explicit stdio_log_file_t(const std::string& path);
    ~stdio_log_file_t() override;
    stdio_log_file_t(const stdio_log_file_t&) = delete;
    stdio_log_file_t& operator=(const stdio_log_file_t&) = delete;

    void write(const std::string& record) override;
    const std::string& path() const override { return path_; }
    const std::string& line_end() const override { return line_end_; }
    uint64_t size() const override { return size_; }
    void compress_to(const boost::shared_ptr<util::zip_writer_t>&, const std::function<void()>&) override {}
    void flush();

private:
    const std::string path_;
    const std::string line_end_ = "\n";
    std::FILE* file_ = nullptr;
    uint64_t size_ = 0;
};

}  // namespace bench
