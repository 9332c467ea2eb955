#include "CommonLib/text/day_of_week.h"

#include "CommonLib/text/detail/calendar_name_lookup.h"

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
    return static_cast<Value>(util::detail::find_name(text, short_names(), long_names(),
                                                      "Unknown week day: [%1].",
                                                      "DayOfWeek: Failed to convert from string."));
}
