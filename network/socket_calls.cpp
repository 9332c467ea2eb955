#include "network/socket_calls.h"

#include <sys/socket.h>

namespace io {
namespace net {

namespace {

const socket_calls_t kRealSocketCalls = {&::socket};

}  // namespace

namespace detail {
socket_calls_t g_socket_calls = kRealSocketCalls;
}  // namespace detail

const socket_calls_t& real_socket_calls() {
    return kRealSocketCalls;
}

}  // namespace net
}  // namespace io
