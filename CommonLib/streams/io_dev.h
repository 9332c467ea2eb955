// The byte-device interfaces on which every channel of the system stacks: a readable half,
// a writable half and their union io::io_dev_t. Pipes, sockets, TLS, files, memory buffers
// and the binary streams are all io::io_dev_t, always passed as boost::shared_ptr.
//
//   boost::shared_ptr<io::io_dev_t> dev = boost::make_shared<io::mem_dev_tt<cnt::array_t<char>>>();
//   dev->write("abc", 3);
//
// Devices that can be ended also implement io::closeable_dev_t (closeable_dev.h) and are
// closed by their owners through io::close_dev (close_dev.h); binary_stream.h stacks a stream
// on any device, io_dev_adapter.h lifts a single half into a full device.
//
// A device is used by one thread at a time unless it says otherwise; the shared references
// are counted atomically, so layers on different threads may hold the same device.
#pragma once

#include <cstdint>

namespace io {

class IReadOnlyDev {
public:
    virtual ~IReadOnlyDev() = default;
    // Stores up to `size` bytes into `buffer`; returns how many (possibly fewer, 0 at the
    // end of a memory device). Failures of the device are exceptions.
    virtual uint64_t read(void* buffer, uint64_t size) = 0;
};

class IWriteOnlyDev {
public:
    virtual ~IWriteOnlyDev() = default;
    // Takes up to `size` bytes from `buffer`; returns how many the device took. Failures of
    // the device are exceptions.
    virtual uint64_t write(const void* buffer, uint64_t size) = 0;
};

class io_dev_t : public IReadOnlyDev, public IWriteOnlyDev {
public:
    ~io_dev_t() override = default;
};

}  // namespace io
