// Local connections: two processes on one host move their traffic to a private unix socket
// whose file is named after a connection id, so both sides find it without other agreement.
//
//   // server side                                     // client side
//   auto dev = posix::AcceptLocalConnection(*link, 0);  auto dev = posix::RequestLocalConnection(*link, 0);
//
// RequestLocalConnection sends a new id over a device both already share (16 bytes in the GUID
// exchange layout of guid::guid_t::ToBytesChecked, nothing before or after) and connects to
// MakeLocalSocketPath of it; AcceptLocalConnection receives the id and accepts exactly one
// client there. The client may get there first: its connect is repeated every 10 ms until the
// file exists or the time-out passes. The socket file goes when the accepting device goes.
//
// Time-outs are milliseconds; 0 stands for 21 days, as the RPC transport uses it
// (kLocalConnectionTimeoutMs). Failures of the streams propagate unchanged. No state: any thread
// may call these.
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/io_dev.h"
#include "network/unix_socket_dev.h"
#include "network/unix_socket_stream.h"

namespace posix {

// The time-out the RPC transport gives its local connections: 21 days.
constexpr uint32_t kLocalConnectionTimeoutMs = kUnixSocketInfiniteTimeoutMs;

// A new device over the socket at `path`: with `server` bound there and accepting one client,
// else connected to it (CUnixSocketDev's constructor).
boost::shared_ptr<CUnixSocketDev> OpenLocalConnection(const std::string& path, bool server,
                                                      uint32_t timeout_ms);
boost::shared_ptr<CUnixSocketDev> OpenLocalConnectionAsServer(const std::string& path, uint32_t timeout_ms);
// The same, the listener told to `listening` while it waits (CreateServerUnixSocketStream).
boost::shared_ptr<CUnixSocketDev> OpenLocalConnectionAsServer(const std::string& path, uint32_t timeout_ms,
                                                              const unix_socket_listening_t& listening);
boost::shared_ptr<CUnixSocketDev> OpenLocalConnectionAsClient(const std::string& path, uint32_t timeout_ms);

// "/tmp/%1" with the id text (the braced lower-case GUID text; the wide form converted to UTF-8).
std::string MakeLocalSocketPath(const std::string& id);
std::string MakeLocalSocketPath(const std::wstring& id);
// "/run/%1/%2".
std::string MakeRunSocketPath(const std::string& first, const std::string& second);

// One read of 16 bytes from `device` (anything else: exc::runtime_exc_t "Failed to receive
// connection id"), then OpenLocalConnectionAsServer on MakeLocalSocketPath of that id.
boost::shared_ptr<CUnixSocketDev> AcceptLocalConnection(io::io_dev_t& device, uint32_t timeout_ms);
// A new id, one write of its 16 bytes to `device` (anything else: exc::runtime_exc_t "Failed to
// send connection id"), then OpenLocalConnectionAsClient on MakeLocalSocketPath of that id.
boost::shared_ptr<CUnixSocketDev> RequestLocalConnection(io::io_dev_t& device, uint32_t timeout_ms);

}  // namespace posix
