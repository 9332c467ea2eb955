#include "scheduler/week_day_number.h"

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/string_ops.h"

namespace {

struct name_t {
    EWeekDayNumber::type value;
    const char* lower;
    const char* written;
};

const name_t kNames[] = {
    {EWeekDayNumber::First, "first", "First"}, {EWeekDayNumber::Second, "second", "Second"},
    {EWeekDayNumber::Third, "third", "Third"}, {EWeekDayNumber::Fourth, "fourth", "Fourth"},
    {EWeekDayNumber::Last, "last", "Last"},    {EWeekDayNumber::Every, "every", "Every"},
};

}  // namespace

EWeekDayNumber::type EWeekDayNumber::FromString(const std::string& text) {
    const std::string lower = util::str_to_lower(text);
    for (const name_t& name : kNames) {
        if (lower == name.lower) {
            return name.value;
        }
    }
    throw exc::runtime_exc_t("Unable to convert string [%1] to EWeekDayNumber::type.", text);
}

std::string EWeekDayNumber::ToString(type value) {
    for (const name_t& name : kNames) {
        if (value == name.value) {
            return name.written;
        }
    }
    throw exc::runtime_exc_t("Unable to convert EWeekDayNumber::type [%1] to string.",
                             static_cast<int32_t>(value));
}
