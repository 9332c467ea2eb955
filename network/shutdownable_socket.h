// io::CShutdownableSocket: a byte device over one socket device that closes the connection
// gracefully: before it shuts the socket down it waits, up to a time-out, for the peer to close
// its side, reading and discarding what still arrives, so the peer has time to read the last
// answer before the connection goes:
//
//   auto device = boost::make_shared<io::CShutdownableSocket>(std::move(socket_device));
//   device->write(answer, size);
//   device->close();                 // Shutdown(30)
//
// Reads and writes are forwarded while the socket is open; afterwards they raise
// exc::runtime_exc_t "Socket has already been shut down.". One thread shuts a socket down; other
// threads' reads and writes follow the socket device's own rules.
#pragma once

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/closeable_dev.h"
#include "CommonLib/streams/io_dev.h"
#include "network/socket_dev.h"

namespace io {

class CShutdownableSocket : public io_dev_t, public closeable_dev_t {
public:
    static constexpr unsigned kDefaultTimeoutSec = 30;

    explicit CShutdownableSocket(boost::shared_ptr<socket_dev_t>&& device);
    // Shutdown(30); a failure is written as the error "Failed to shutdown socket" with it (any
    // other exception "Unknown error during socket shutdown"); nothing leaves.
    ~CShutdownableSocket() override;
    CShutdownableSocket(const CShutdownableSocket&) = delete;
    CShutdownableSocket& operator=(const CShutdownableSocket&) = delete;

    uint64_t read(void* buffer, uint64_t size) override;
    uint64_t write(const void* buffer, uint64_t size) override;
    // Shutdown(30); what it raises passes on.
    void close() override;

    // Nothing once shut down. Otherwise waits for the peer's end of file (or another transfer
    // error: the connection is broken then), discarding data, until
    // more than `timeout_sec` whole seconds have passed on the system clock: each wait polls with
    // the time still left, so the whole wait is bounded. A time-out ("Waiting for the connection
    // closure timed out.") or a failure of the socket device is written as the error "Exception
    // during wait for socket shutdown" and ends the wait. Then the descriptor is shut down in both
    // directions (ENOTCONN: the message "Unable to shutdown socket: remote has been closed"; another
    // error: logged, "Can't shutdown socket") and the socket device is closed. When the socket
    // reference cannot be had, that failure passes and the socket stays open for a later try.
    void Shutdown(unsigned timeout_sec);

private:
    boost::shared_ptr<socket_dev_t> device_;
    bool open_ = true;
};

}  // namespace io
