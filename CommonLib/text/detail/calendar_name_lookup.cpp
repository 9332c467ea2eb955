#include "CommonLib/text/detail/calendar_name_lookup.h"

#include <exception>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"

namespace util {
namespace detail {

size_t find_name(const std::string& text, const std::vector<std::string>& short_names,
                 const std::vector<std::string>& long_names, const char* unknown_format,
                 const char* trace_line) {
    try {
        for (size_t i = 0; i < long_names.size(); ++i) {
            if (text == short_names[i] || text == long_names[i]) {
                return i;
            }
        }
        throw exc::runtime_exc_t(unknown_format, text);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(trace_line, e);
    }
}

}  // namespace detail
}  // namespace util
