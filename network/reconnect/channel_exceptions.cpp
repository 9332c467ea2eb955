#include "network/reconnect/channel_exceptions.h"

#include "CommonLib/errors/trace_info.h"

namespace alglib {
namespace reconnect {

reconnectable_protocol_closed_exc_t::reconnectable_protocol_closed_exc_t()
    : cloneable_exc_tt("Reconnectable protocol device was closed.") {
    trace_info().add_event(exc::connection_closed);
}

reconnectable_protocol_closed_exc_t::~reconnectable_protocol_closed_exc_t() = default;

unrecoverable_exc_t::unrecoverable_exc_t(const std::string& message) : cloneable_exc_tt(message) {}

unrecoverable_exc_t::~unrecoverable_exc_t() = default;

force_close_exc_t::force_close_exc_t() : cloneable_exc_tt("Connection was forcibly closed.") {}

force_close_exc_t::force_close_exc_t(const std::string& message) : cloneable_exc_tt(message) {}

force_close_exc_t::~force_close_exc_t() = default;

}  // namespace reconnect
}  // namespace alglib
