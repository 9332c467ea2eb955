#include "CommonLib/text/day_of_week.h"

#include <exception>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"

namespace {

const std::vector<std::string>& long_names() {
    static const std::vector<std::string> names = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                   "Thursday", "Friday", "Saturday"};
    return names;
}

const std::vector<std::string>& short_names() {
    static const std::vector<std::string> names = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    return names;
}

}  // namespace

std::vector<std::string> DayOfWeek::LongNames() {
    return long_names();
}

std::vector<std::string> DayOfWeek::ShortNames() {
    return short_names();
}

DayOfWeek DayOfWeek::FromString(const std::string& text) {
    try {
        const std::vector<std::string>& longs = long_names();
        const std::vector<std::string>& shorts = short_names();
        for (size_t i = 0; i < longs.size(); ++i) {
            if (text == shorts[i] || text == longs[i]) {
                return static_cast<Value>(i);
            }
        }
        throw exc::runtime_exc_t("Unknown week day: [%1].", text);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("DayOfWeek: Failed to convert from string.", e);
    }
}
