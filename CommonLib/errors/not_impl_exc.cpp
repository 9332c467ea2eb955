#include "CommonLib/errors/not_impl_exc.h"

#include "CommonLib/errors/message_formatter.h"

namespace exc {

CNotImplExc::CNotImplExc(const std::string& method)
    : exc_base_t(format_positional("Method %1 is not implemented.", method)) {}

CNotImplExc::CNotImplExc(const std::string& class_name, const std::string& method)
    : exc_base_t(format_positional("Method %1::%2 is not implemented.", class_name, method)) {}

CNotImplExc::~CNotImplExc() = default;

}  // namespace exc
