// exc::CCloseTCPConnection: the end of a TCP session. Waits that are cancelled, sockets that
// find the peer gone and the TLS layer throw it; the loops that serve a connection catch it as
// the normal end of that connection and log nothing:
//
//   throw exc::CCloseTCPConnection();   // what(): "TCP stream was closed"
//
// A plain standard exception (not an exc::exc_base_t): a layer that wraps it with
// exc::rethrow_with_trace or exc::rethrow_with_message turns it into an exc::runtime_exc_t
// ("TCP stream was closed" and the layer's line), so the close becomes that layer's failure.
// A layer that must end the connection quietly catches it by its class first and lets it pass.
#pragma once

#include <exception>

namespace exc {

class CCloseTCPConnection : public std::exception {
public:
    CCloseTCPConnection() noexcept = default;
    ~CCloseTCPConnection() override;

    // Always "TCP stream was closed".
    const char* what() const noexcept override;
};

}  // namespace exc
