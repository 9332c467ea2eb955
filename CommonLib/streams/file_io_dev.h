// io::file::file_io_dev_t: a file as a seekable byte device, so that code writing or reading
// data files does not depend on where the file lives. Made by a file device factory
// (file_factory.h); io::file::hosted_file_dev_t (hosted_file_dev.h) is the device of a file of
// the host's own file system:
//
//   boost::shared_ptr<io::file::file_io_dev_t> dev = factory.create_file_dev(path, true, EOpenExisting, {});
//   dev->seek(0, 2);                   // the end
//   const uint64_t size = dev->get_size();
//
// Used by one thread at a time (the position is the file's). Failures are exceptions.
#pragma once

#include <cstdint>

#include "CommonLib/streams/io_dev.h"

namespace io {
namespace file {

class file_io_dev_t : public io_dev_t {
public:
    ~file_io_dev_t() override = default;

    // Moves the position by `offset` from the start (method 0), the current position (1) or
    // the end (2); returns the new position.
    virtual uint64_t seek(int64_t offset, int method) = 0;
    // Writes the file's data out to its storage.
    virtual void flush() = 0;
    // The file's size in bytes.
    virtual uint64_t get_size() = 0;
    // Makes sure the file can grow to `size` bytes without running out of room; does not grow it.
    virtual void ensure_space(uint64_t size) = 0;
    // Writes all `size` bytes at the position and returns `size`.
    uint64_t write(const void* buffer, uint64_t size) override = 0;
};

}  // namespace file
}  // namespace io
