// exc::socket_timeout_exc_t: a socket receive did not complete within its time-out. The
// socket layer builds and throws it:
//
//   throw exc::socket_timeout_exc_t("Socket recv operation timed out (%1 sec).", timeout_sec);
//
// An exc::runtime_exc_t (code 0) that keeps its class through clone and raise; its byte form is
// exc::runtime_exc_t's.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/runtime_exc.h"

namespace exc {

class socket_timeout_exc_t : public runtime_exc_t {
public:
    // One message line, code 0.
    explicit socket_timeout_exc_t(const std::string& message);
    // format_message(format, args...) with errno kept, then as above.
    template <typename A1, typename... Args>
    socket_timeout_exc_t(const char* format, const A1& a1, const Args&... args)
        : socket_timeout_exc_t(format_message_keeping_errno(format, a1, args...)) {}
    socket_timeout_exc_t(const socket_timeout_exc_t&) = default;
    socket_timeout_exc_t& operator=(const socket_timeout_exc_t&) = default;
    ~socket_timeout_exc_t() override;

    boost::shared_ptr<exc_base_t> clone() const override;
    [[noreturn]] void raise() const override;

    socket_timeout_exc_t& add_event(int id) {
        exc_base_t::add_event(id);
        return *this;
    }
};

}  // namespace exc
