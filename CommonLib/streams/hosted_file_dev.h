// io::file::hosted_file_dev_t: the file device (file_io_dev.h) of a file of the host's file
// system, a thin layer over a POSIX file object that adds free-space checks and descriptive
// errors. Made by io::file::hosted_file_factory_t (hosted_file_factory.h):
//
//   io::file::hosted_file_factory_t factory;
//   auto dev = factory.create_file_dev("/var/lib/app/data", false, EOpenAlways, {});
//   dev->ensure_space(1 << 20);         // throws when the folder has too little room
//   dev->write(data, size);
//
// Errors of the POSIX file object (posix::errno_exc_t naming the file) pass unchanged. Used by
// one thread at a time; the last release of the device closes the file.
#pragma once

#include <cstdint>
#include <string>

#include "CommonLib/streams/file_io_dev.h"
#include "CommonLib/threads/posix_file.h"

namespace io {
namespace file {

class hosted_file_dev_t : public file_io_dev_t {
public:
    hosted_file_dev_t(std::string path, posix::posix_file_ptr_t file);
    ~hosted_file_dev_t() override;

    // Reads until `size` bytes or the end of the file; the count.
    uint64_t read(void* buffer, uint64_t size) override;
    // Writes all bytes at the position; `size`.
    uint64_t write(const void* buffer, uint64_t size) override;
    // Methods 0, 1, 2 as SEEK_SET, SEEK_CUR, SEEK_END; any other raises exc::runtime_exc_t
    // "HostFS: Invalid move method: [%1]. File path: [%2].".
    uint64_t seek(int64_t offset, int method) override;
    // fsync.
    void flush() override;
    uint64_t get_size() override;
    // Nothing when the file has `size` bytes already; otherwise the free-space check
    // (util::fs_check_free_space) of the file's folder for the missing bytes, whose failure gets
    // the trace line "Insufficient disk space. Cannot store data in backup file [%1]. Current
    // size: [%2]. Required size: [%3]. Free space available: [%4].". The file is not grown.
    void ensure_space(uint64_t size) override;

    const std::string& get_path() const { return path_; }
    const posix::posix_file_ptr_t& get_file() const { return file_; }

private:
    std::string path_;
    posix::posix_file_ptr_t file_;
};

namespace detail {
// The folder a file lies in, for the free-space check: the text before the last '/', "/" for a
// file in the root, "." for a bare name.
std::string folder_of(const std::string& path);
}  // namespace detail

}  // namespace file
}  // namespace io
