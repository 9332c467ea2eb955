// exc::CRuntimeExcWithStack: an error that records the calling thread's stack when it is
// built: after its message line come the trace line "Stack:" and one trace line per frame.
// Copies and clones keep those lines and collect no new stack.
//
//   throw exc::CRuntimeExcWithStack("Unable to cast value from [%1] to [%2]. Value: [%3]", from, to, v);
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/errors/format_message.h"

namespace exc {

class CRuntimeExcWithStack : public exc_base_t {
public:
    // One message line, then the stack (exc_base_t::add_stack_trace).
    explicit CRuntimeExcWithStack(const std::string& message);
    explicit CRuntimeExcWithStack(const char* message);
    // Formatting constructor: format_message(format, args...) with errno kept, then as
    // above. errno is also kept across collecting the stack.
    template <typename A1, typename... Args>
    CRuntimeExcWithStack(const char* format, const A1& a1, const Args&... args)
        : CRuntimeExcWithStack(format_message_keeping_errno(format, a1, args...)) {}

    CRuntimeExcWithStack(const CRuntimeExcWithStack&) = default;
    CRuntimeExcWithStack& operator=(const CRuntimeExcWithStack&) = default;
    ~CRuntimeExcWithStack() override;

    boost::shared_ptr<exc_base_t> clone() const override;
    [[noreturn]] void raise() const override;

    CRuntimeExcWithStack& add_event(int id) {
        exc_base_t::add_event(id);
        return *this;
    }
};

}  // namespace exc
