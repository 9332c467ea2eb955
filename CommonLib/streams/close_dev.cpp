#include "CommonLib/streams/close_dev.h"

#include "CommonLib/errors/format_message.h"
#include "CommonLib/logging/log_exception.h"
#include "CommonLib/logging/predefined_sections.h"

namespace io {
namespace detail {

void log_close_not_supported(const char* type_name) noexcept {
    logging::dmn_section().message(
        format_message("IO device does not support close method. Type: [{}]", type_name));
}

void log_close_failure(const std::exception& e) noexcept {
    logging::log_exception(e);
}

void log_close_failure_logged(const std::exception& e) noexcept {
    logging::log_exception("Failed to close I/O device", e);
}

}  // namespace detail
}  // namespace io
