#include "CommonLib/text/month.h"

#include <exception>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"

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
    try {
        const std::vector<std::string>& longs = long_names();
        const std::vector<std::string>& shorts = short_names();
        for (size_t i = 0; i < longs.size(); ++i) {
            if (text == shorts[i] || text == longs[i]) {
                return static_cast<Value>(i);
            }
        }
        throw exc::runtime_exc_t("Unknown month: [%1].", text);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Month: Failed to convert from string.", e);
    }
}
