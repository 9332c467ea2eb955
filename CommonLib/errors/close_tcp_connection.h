// exc::CCloseTCPConnection: the end of a TCP session. Waits that are cancelled, sockets that
// find the peer gone and the TLS layer throw it; the loops that serve a connection catch it as
// the normal end of that connection and log nothing:
//
//   throw exc::CCloseTCPConnection();   // what(): "TCP stream was closed"
//
// A plain standard exception (not an exc::exc_base_t), so code that adds context lines to
// failures cannot change it: layers that wrap errors let it through as it is.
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
