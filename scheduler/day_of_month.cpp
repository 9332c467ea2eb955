#include "scheduler/day_of_month.h"

#include <exception>

#include "CommonLib/errors/format_arg.h"
#include "CommonLib/errors/from_text.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/xml_values.h"
#include "CommonLib/text/string_ops.h"

DayOfMonth::DayOfMonth(uint64_t day) {
    if (day != 0) {
        Set(day);
    }
}

void DayOfMonth::Set(uint64_t day) {
    try {
        if (day == 0 || day > kLastDay) {
            throw exc::runtime_exc_t("Day must be in range [1;31].");
        }
        day_ = day;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("DayOfMonth: Failed set [%1].", to_text(day), e);
    }
}

uint64_t DayOfMonth::GetDay(bool allowLast) const {
    if (day_ == 0) {
        throw exc::runtime_exc_t("Day of month is not set.");
    }
    if (day_ == kLastDay && !allowLast) {
        throw exc::runtime_exc_t("The last day of month is not supported.");
    }
    return day_;
}

void DayOfMonth::SaveToXml(const xmlpp::CXmlNode& element) const {
    try {
        xmlpp::SetUInt64Value(element, "DayOfMonth", day_);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("DayOfMonth: Failed to serialize to Xml.", e);
    }
}

DayOfMonth DayOfMonth::LoadFromXml(const xmlpp::CXmlNode& element) {
    try {
        return DayOfMonth(xmlpp::GetUInt64Value(element, "DayOfMonth"));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("DayOfMonth: Failed to deserialize from Xml.", e);
    }
}

DayOfMonth DayOfMonth::FromString(const std::string& text) {
    try {
        if (util::str_to_lower(text) == "last") {
            return DayOfMonth(kLastDay);
        }
        unsigned long day = 0;
        from_text(text, day);
        return DayOfMonth(day);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("DayOfMonth: Failed to deserialize from Xml.", e);
    }
}
