// api::CSocketIPDev: an IP socket (socket_ip.h) as an ordinary byte device, so that streams and
// message readers run over it; the RPC transport builds one over a session's socket:
//
//   auto dev = boost::make_shared<api::CSocketIPDev>(socket);
//   io::read_exact(stream_over(dev), buffer, 16);
//
// Every transfer is the socket's exact-size Recv or Send with the time-out 0, so a read waits
// without limit and the socket's time-out is 0 afterwards. The socket's exceptions pass
// unchanged ("CSosketIP::Recv has failed.", exc::CCloseTCPConnection, ...). It does not close
// the socket: that stays with the socket's owner. Threads: as the socket's Recv and Send.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/io_dev.h"
#include "network/socket_ip.h"

namespace api {

class CSocketIPDev : public io::io_dev_t {
public:
    // Keeps a share of the socket.
    explicit CSocketIPDev(boost::shared_ptr<CSocketIP> socket);
    ~CSocketIPDev() override;

    // Recv(buffer, n, 0); returns n.
    uint64_t read(void* buffer, uint64_t size) override;
    // Send(buffer, n, 0); returns n.
    uint64_t write(const void* buffer, uint64_t size) override;

private:
    const boost::shared_ptr<CSocketIP> socket_;
};

}  // namespace api
