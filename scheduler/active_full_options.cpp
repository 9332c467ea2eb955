/*
 * Pairs an on/off flag with a schedule calendar and consults the calendar about a day only while
 * the flag is on. The weekly and monthly setters change the calendar first and raise the flag
 * last, so a refused schedule does not enable anything; the defaults and Reset are built on those
 * setters. Methods that catch an exception add their own trace line and rethrow, so a failure in a
 * nested call gathers one line per level. Saving and loading must agree on one XML element name
 * and version.
 */
#include "scheduler/active_full_options.h"

#include <exception>

#include "CommonLib/errors/format_arg.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/streams/xml_values.h"
#include "scheduler/schedule_options_form.h"

namespace {

constexpr size_t kSaturday = 6;

}  // namespace

ActiveFullOptions::ActiveFullOptions() {
    Reset();
}

ActiveFullOptions::ActiveFullOptions(bool enabled, const boost::optional<calendar_t>& calendar) {
    if (calendar) {
        calendar_ = *calendar;
    } else {
        Reset();
    }
    // Must come last, because Reset ends with the flag off. With true and no calendar the result
    // is enabled and monthly on day 1.
    enabled_ = enabled;
}

// Leaves enabled_ as it is; an exception from the calendar passes on without a trace line of this
// class.
void ActiveFullOptions::SetWeekDayNumber(EWeekDayNumber::type number) {
    calendar_.SetWeekDayNumber(number);
}

void ActiveFullOptions::SetEveryWeekDayNumber() {
    calendar_.SetWeekDayNumber(EWeekDayNumber::Every);
}

void ActiveFullOptions::SetDayOfMonth(uint64_t day) {
    try {
        schcalendarlib::model::structs::detail::set_day_of_month(calendar_, day);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("ActiveFullOptions: Failed set day [%1] of month.", to_text(day), e);
    }
}

void ActiveFullOptions::SetLastDayOfMonth() {
    try {
        schcalendarlib::model::structs::detail::set_last_day_of_month(calendar_);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("ActiveFullOptions: Failed set last day of month.", e);
    }
}

void ActiveFullOptions::SetWeekly(const WeekMask& days) {
    try {
        calendar_.SetWeekly(boost::none, days);
        // Reached only when the calendar took the days; after an exception the flag keeps its
        // earlier value. SetMonthly and SetMonthlyOnDay keep the same order.
        enabled_ = true;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("ActiveFullOptions: Failed set weekly schedule.", e);
    }
}

void ActiveFullOptions::SetMonthly(EWeekDayNumber::type number, size_t weekDay, const MonthMask& months) {
    try {
        calendar_.SetMonthly(boost::none, number, weekDay, months);
        enabled_ = true;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("ActiveFullOptions: Failed set monthly schedule.", e);
    }
}

void ActiveFullOptions::SetMonthlyOnDay(const DayOfMonth& day, const MonthMask& months) {
    try {
        calendar_.SetMonthlyOnDay(boost::none, day, months);
        enabled_ = true;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("ActiveFullOptions: Failed set monthly schedule on day [%1].",
                                to_text(day.Get()), e);
    }
}

void ActiveFullOptions::SetDefaultWeekly() {
    try {
        WeekMask saturday(false);
        saturday.Set(kSaturday, true);
        SetWeekly(saturday);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("ActiveFullOptions: Failed set default weekly.", e);
    }
}

void ActiveFullOptions::SetDefaultMonthly() {
    try {
        SetMonthlyOnDay(DayOfMonth(1), MonthMask(true));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("ActiveFullOptions: Failed set default monthly.", e);
    }
}

void ActiveFullOptions::Reset() {
    try {
        SetDefaultMonthly();
        // SetDefaultMonthly has just enabled the options by way of SetMonthlyOnDay, so the flag is
        // cleared after it; in the other order a reset would leave them enabled.
        enabled_ = false;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("ActiveFullOptions: Failed to reset.", e);
    }
}

bool ActiveFullOptions::IsDateOn(const datetime::CDateTime& date) const {
    // Disabled options answer before the calendar is asked, so a calendar that would throw cannot
    // fail this call.
    if (!enabled_) {
        return false;
    }
    try {
        return calendar_.IsDateOn(schcalendarlib::model::CDate(date));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("ActiveFullOptions: Failed to check that date [%1] is on.",
                                schcalendarlib::model::detail::date_text_nothrow(date, "%Y-%m-%d %H:%M:%S"),
                                e);
    }
}

bool ActiveFullOptions::IsTodayOn(int64_t minutes) const {
    return IsTodayOn(minutes, std::time(nullptr));
}

bool ActiveFullOptions::IsTodayOn(int64_t minutes, time_t now) const {
    if (!enabled_) {
        return false;
    }
    try {
        return calendar_.IsTodayOn(minutes, now);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("ActiveFullOptions: Failed to check that today is on.", e);
    }
}

std::string ActiveFullOptions::ToLogString(bool shortNames) const {
    // The text comes from the calendar alone: enabled and disabled options with the same calendar
    // give the same string.
    return calendar_.ToString(shortNames);
}

void ActiveFullOptions::SaveToXml(const xmlpp::CXmlNode& node) const {
    try {
        // Written for disabled options too, so a schedule that is switched off keeps its calendar
        // through a save and a load.
        schcalendarlib::model::structs::detail::save_flagged_calendar(node, "ActiveFullOptions", 1, enabled_,
                                                                      calendar_);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("ActiveFullOptions: Failed to serialize to Xml.", e);
    }
}

ActiveFullOptions ActiveFullOptions::LoadFromXml(const xmlpp::CXmlNode& node) {
    try {
        ActiveFullOptions options;
        if (!xmlpp::HasChild(node, "ActiveFullOptions")) {
            return options;
        }
        const xmlpp::CXmlNode element = xmlpp::GetChildNode(node, "ActiveFullOptions");
        // Checked before the flag and calendar are read. If SaveToXml starts to write a higher
        // version, the version accepted here has to rise with it.
        schcalendarlib::model::structs::detail::checked_version(element, 1, 1);
        schcalendarlib::model::structs::detail::load_flagged_calendar(element, options.enabled_,
                                                                      options.calendar_);
        return options;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("ActiveFullOptions: Failed to deserialize from Xml.", e);
    }
}
