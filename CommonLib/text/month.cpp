#include "CommonLib/text/month.h"

#include "CommonLib/text/detail/calendar_name_lookup.h"

namespace {

const std::vector<std::string>& long_names() {
    static const std::vector<std::string> names = {"January",   "February", "March",    "April",
                                                   "May",       "June",     "July",     "August",
                                                   "September", "October",  "November", "December"};
    return names;
}

const std::vector<std::string>& short_names() {
    static const std::vector<std::string> names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return names;
}

}  // namespace

std::vector<std::string> Month::LongNames() {
    return long_names();
}

std::vector<std::string> Month::ShortNames() {
    return short_names();
}

Month Month::FromString(const std::string& text) {
    return static_cast<Value>(util::detail::find_name(
        text, short_names(), long_names(), "Unknown month: [%1].", "Month: Failed to convert from string."));
}
