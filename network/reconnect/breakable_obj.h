// alglib::reconnect::breakable_obj_t: what a broken connection must interrupt and a successful
// reconnect must repair: the channel's send and receive queues and the protocol breaker that
// holds them. Breaking keeps a copy of the error and wakes every waiter; repairing forgets it.
#pragma once

#include <exception>

namespace alglib {
namespace reconnect {

class breakable_obj_t {
public:
    // Keeps a copy of `error` (exc::clone_exception) and wakes every waiter.
    virtual void break_with(const std::exception& error) = 0;
    // Drops the kept error and wakes every waiter.
    virtual void repair() = 0;
    virtual ~breakable_obj_t() = default;
};

}  // namespace reconnect
}  // namespace alglib
