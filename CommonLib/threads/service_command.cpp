#include "CommonLib/threads/service_command.h"

#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/threads/execute_command.h"

void RunServiceCommand(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& description) {
    logging::trace_t trace(logging::general_section(), description);
    posix::execute_command(program, arguments);
    trace.ok();
}
