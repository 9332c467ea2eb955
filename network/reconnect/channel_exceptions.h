// The reconnectable channel's own exception classes. Each keeps its class through clone and
// raise (cloneable_exc_tt), so it survives being stored in a completion port, raised again on
// another thread and given trace lines on the way (exc::rethrow_with_trace):
//
//   throw alglib::reconnect::force_close_exc_t();   // "Connection was forcibly closed."
//   catch (const alglib::reconnect::force_close_exc_t&) { ... }   // also after a port
//
// - reconnectable_protocol_closed_exc_t: the channel has ended (a read found no more data, a
//   write found the send queue closed); trace event 5, so the transport takes it for an orderly
//   close of the connection.
// - unrecoverable_exc_t: the post-reconnect handshake found a side that cannot resume.
// - force_close_exc_t: the channel was closed by force (locally, by the reconnect stop event or by
//   the peer in the handshake).
// The last two are never retried by the reconnect engine.
#pragma once

#include <string>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/exc_base.h"

namespace alglib {
namespace reconnect {

template <typename T>
class cloneable_exc_tt : public exc::exc_base_t {
public:
    using exc::exc_base_t::exc_base_t;

    boost::shared_ptr<exc::exc_base_t> clone() const override {
        return boost::make_shared<T>(static_cast<const T&>(*this));
    }
    [[noreturn]] void raise() const override { throw T(static_cast<const T&>(*this)); }

    T& add_event(int id) {
        exc::exc_base_t::add_event(id);
        return static_cast<T&>(*this);
    }
};

class reconnectable_protocol_closed_exc_t : public cloneable_exc_tt<reconnectable_protocol_closed_exc_t> {
public:
    // "Reconnectable protocol device was closed." with trace event 5.
    reconnectable_protocol_closed_exc_t();
    ~reconnectable_protocol_closed_exc_t() override;
};

class unrecoverable_exc_t : public cloneable_exc_tt<unrecoverable_exc_t> {
public:
    explicit unrecoverable_exc_t(const std::string& message);
    ~unrecoverable_exc_t() override;
};

class force_close_exc_t : public cloneable_exc_tt<force_close_exc_t> {
public:
    // "Connection was forcibly closed." unless told otherwise.
    force_close_exc_t();
    explicit force_close_exc_t(const std::string& message);
    ~force_close_exc_t() override;
};

}  // namespace reconnect
}  // namespace alglib
