// exc::CKavorInternalError: a defect, a state that should not occur (a message item without a
// creator, a null object, an impossible system-call result, an unreachable branch). It logs
// itself with its call stack when it is built, so the defect reaches the log even if a caller
// later swallows the exception:
//
//   throw exc::CKavorInternalError("Unexpected message item type");
//
// Lines: the message, the trace line "[KavorInternalError]", then the stack ("Stack:" and one
// trace line per frame). Copies, clones and raised copies keep the lines and log nothing.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/exc_base.h"

namespace exc {

class CKavorInternalError : public exc_base_t {
public:
    // Builds the lines above, then writes one error record with the exception's text on the
    // general log section (logging::log_section_t::error_exception, which does not throw).
    // errno is kept.
    explicit CKavorInternalError(const std::string& message);
    CKavorInternalError(const CKavorInternalError&) = default;
    CKavorInternalError& operator=(const CKavorInternalError&) = default;
    ~CKavorInternalError() override;

    boost::shared_ptr<exc_base_t> clone() const override;
    [[noreturn]] void raise() const override;

    CKavorInternalError& add_event(int id) {
        exc_base_t::add_event(id);
        return *this;
    }
};

}  // namespace exc
