#include "CommonLib/errors/kavor_internal_error.h"

#include <boost/make_shared.hpp>

#include "CommonLib/errors/errno_guard.h"
#include "CommonLib/logging/log_section.h"

namespace exc {

CKavorInternalError::CKavorInternalError(const std::string& message) : exc_base_t(message) {
    errno_guard_t keep;
    add_trace("[KavorInternalError]");
    add_stack_trace();
    logging::general_section().error_exception(*this);
}

CKavorInternalError::~CKavorInternalError() = default;

boost::shared_ptr<exc_base_t> CKavorInternalError::clone() const {
    return boost::make_shared<CKavorInternalError>(*this);
}

void CKavorInternalError::raise() const {
    throw CKavorInternalError(*this);
}

}  // namespace exc
