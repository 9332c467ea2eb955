// io::io_dev_reconnector_t: how a reconnectable channel (network/reconnect/) gets a new connection
// after the current one broke, and whether a failure is worth one. The kRPC transport implements
// it on both ends: the client dials again, the server waits for the peer's next socket.
//
//   class dialer_t : public io::io_dev_reconnector_t {
//       boost::shared_ptr<io::io_dev_t> Reconnect() override { return connect_again(); }
//       bool IsRecoverable(const std::exception& e) override {
//           return exc::has_trace_event(exc::connection_failure, e);
//       }
//   };
//
// Called from the channel's sender thread (Reconnect and IsRecoverable), its receiver thread
// (IsRecoverable) and the thread that cuts the channel (Abort); an implementation guards its own
// state.
#pragma once

#include <exception>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/io_dev.h"

namespace io {

class io_dev_reconnector_t {
public:
    // A new connected device; throws when none could be made.
    virtual boost::shared_ptr<io_dev_t> Reconnect() = 0;
    // Whether the failure may be healed by a new connection.
    virtual bool IsRecoverable(const std::exception& e) = 0;
    // The channel is cut: a Reconnect under way, and every later one, ends at once with an error.
    // Any thread; never throws. Nothing to do for a reconnector whose Reconnect never waits long.
    virtual void Abort() {}
    virtual ~io_dev_reconnector_t() = default;
};

}  // namespace io
