// posix::CStdioIoDev: a byte device over two inherited descriptors, one to read and one to
// write. The service process opens it on the two descriptor numbers its supervisor names on
// its command line ("%1:%2") and sends its end-of-run notification through it:
//
//   auto dev = boost::make_shared<posix::CStdioIoDev>(read_fd, write_fd);
//   io::write_block(*dev, &code, sizeof code);
//
// The device owns both descriptors. One thread reads and one writes at a time.
#pragma once

#include <cstdint>

#include "CommonLib/streams/closeable_dev.h"
#include "CommonLib/streams/io_dev.h"

namespace posix {

class CStdioIoDev : public io::io_dev_t, public io::closeable_dev_t {
public:
    // Adopts both descriptors.
    CStdioIoDev(int read_fd, int write_fd);
    // Closes the descriptors still open, read first.
    ~CStdioIoDev() override;

    // One read: what it returned, 0 at the end of the stream. posix::errno_exc_t "Failed to
    // read data from pipe." on failure (an interrupted read is not retried).
    uint64_t read(void* buffer, uint64_t size) override;
    // One write: the count written. posix::errno_exc_t "Failed to write data into pipe.".
    uint64_t write(const void* buffer, uint64_t size) override;
    // Closes the read descriptor, then the write descriptor; later closes do nothing.
    void close() override;

    int GetReadFd() const { return read_fd_; }
    int GetWriteFd() const { return write_fd_; }

private:
    int read_fd_;
    int write_fd_;
};

}  // namespace posix
