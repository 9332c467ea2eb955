#include "CommonLib/errors/runtime_exc_with_stack.h"

#include <boost/make_shared.hpp>

namespace exc {

CRuntimeExcWithStack::CRuntimeExcWithStack(const std::string& message) : exc_base_t(message) {
    add_stack_trace();
}

CRuntimeExcWithStack::CRuntimeExcWithStack(const char* message)
    : CRuntimeExcWithStack(std::string(message != nullptr ? message : "")) {}

CRuntimeExcWithStack::~CRuntimeExcWithStack() = default;

boost::shared_ptr<exc_base_t> CRuntimeExcWithStack::clone() const {
    return boost::make_shared<CRuntimeExcWithStack>(*this);
}

void CRuntimeExcWithStack::raise() const {
    throw CRuntimeExcWithStack(*this);
}

}  // namespace exc
