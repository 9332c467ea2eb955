// posix::CUnixSocketDev: a byte device (io::io_dev_t, closeable) over one connected unix socket
// stream (unix_socket_stream.h), which it owns. Reads and writes move whole buffers: each returns
// the size asked for, or 0 once the stream has ended (peer gone, device closed).
//
//   auto dev = boost::make_shared<posix::CUnixSocketDev>(path, /*server=*/false, 5000);
//   dev->write("ping", 4);        // 4, or 0 when the peer is gone
//   dev->close();                 // wakes a read blocked on another thread; it returns 0
//
// Local connections (local_connection.h) hand these out, and the unix socket accepter wraps
// every accepted client in one. read, write and close may come from different threads: close
// wakes a blocked read or write, which then returns 0. Held by boost::shared_ptr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "CommonLib/streams/closeable_dev.h"
#include "CommonLib/streams/io_dev.h"
#include "network/unix_socket_stream.h"

namespace posix {

class CUnixSocketDev : public io::io_dev_t, public io::closeable_dev_t {
public:
    // With `server` a stream from CreateServerUnixSocketStream (bind `path`, accept one client
    // within `timeout_ms`), else from CreateClientUnixSocketStream (connect, retrying within
    // `timeout_ms`). Their failures propagate; no device results.
    CUnixSocketDev(const std::string& path, bool server, uint32_t timeout_ms);
    // Takes over an already connected stream.
    explicit CUnixSocketDev(std::unique_ptr<CUnixSocketStream> stream);
    // Closes the stream (a failure is logged as the warning "Failed to close unix socket device"
    // with the exception), then destroys it, which lets go of its share of the socket file's
    // cleaner. Never throws.
    ~CUnixSocketDev() override;

    // The stream's Read / Write of all `size` bytes without time-out (21 days): `size`, or 0.
    uint64_t read(void* buffer, uint64_t size) override;
    uint64_t write(const void* buffer, uint64_t size) override;
    // The stream's Close; later reads and writes return 0.
    void close() override;

    // The same with a time-out in seconds (0: 21 days); "Timed out" when it passes.
    size_t ReadWithTimeout(void* buffer, size_t size, uint32_t timeout_sec);
    size_t WriteWithTimeout(const void* buffer, size_t size, uint32_t timeout_sec);
    int GetInputBufferSize();
    int GetOutputBufferSize();
    // "Connection has been closed" once closed.
    int GetDescriptor() const;

private:
    std::unique_ptr<CUnixSocketStream> stream_;
};

}  // namespace posix
