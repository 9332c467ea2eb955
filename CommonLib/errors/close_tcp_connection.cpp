#include "CommonLib/errors/close_tcp_connection.h"

namespace exc {

CCloseTCPConnection::~CCloseTCPConnection() = default;

const char* CCloseTCPConnection::what() const noexcept {
    return "TCP stream was closed";
}

}  // namespace exc
