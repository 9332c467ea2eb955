// io::net::socket_calls_t: the socket system calls of the IP socket (socket_ip.h) that a test
// cannot make fail on demand on this machine, reached through one table of function pointers
// whose entries are the real calls. A kernel without IPv6 answers socket(AF_INET6, ...) with
// EAFNOSUPPORT; a test stands that in:
//
//   const io::net::socket_calls_t saved = io::net::socket_calls();
//   io::net::socket_calls().socket = [](int domain, int type, int protocol) { ... };
//   ...
//   io::net::socket_calls() = saved;
//
// Each entry has the shape of the call it stands for (-1 and errno on failure). The table is
// plain data read without a lock: replace entries only while no other thread creates sockets.
#pragma once

namespace io {
namespace net {

struct socket_calls_t {
    int (*socket)(int domain, int type, int protocol);
};

namespace detail {
extern socket_calls_t g_socket_calls;
}  // namespace detail

// The table in force (process-wide).
inline socket_calls_t& socket_calls() {
    return detail::g_socket_calls;
}

// The table of the real calls, for restoring entries.
const socket_calls_t& real_socket_calls();

}  // namespace net
}  // namespace io
