#include "scheduler/detail/flag_mask.h"

#include <array>
#include <exception>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/streams/xml_values.h"
#include "CommonLib/text/datetime/date_time.h"
#include "CommonLib/text/day_of_week.h"
#include "CommonLib/text/month.h"
#include "CommonLib/text/string_split.h"
#include "CommonLib/text/trimming_and_affixes.h"
#include "scheduler/month_mask.h"
#include "scheduler/week_mask.h"

namespace detail {

template <>
struct mask_traits<WeekMask> {
    static constexpr size_t kCount = 7;
    static constexpr const char* kName = "WeekMask";
    // Monday first, Sunday last.
    static constexpr std::array<size_t, kCount> kXmlOrder = {1, 2, 3, 4, 5, 6, 0};

    static std::vector<std::string> long_names() { return DayOfWeek::LongNames(); }
    static std::vector<std::string> short_names() { return DayOfWeek::ShortNames(); }
    static size_t parse_name(const std::string& name) {
        return static_cast<size_t>(DayOfWeek::FromString(name));
    }
    static size_t index_of(const datetime::CDateTime& local) {
        return static_cast<size_t>(local.GetDayOfWeek());
    }
};

template <>
struct mask_traits<MonthMask> {
    static constexpr size_t kCount = 12;
    static constexpr const char* kName = "MonthMask";
    static constexpr std::array<size_t, kCount> kXmlOrder = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

    static std::vector<std::string> long_names() { return Month::LongNames(); }
    static std::vector<std::string> short_names() { return Month::ShortNames(); }
    static size_t parse_name(const std::string& name) { return static_cast<size_t>(Month::FromString(name)); }
    static size_t index_of(const datetime::CDateTime& local) { return static_cast<size_t>(local.GetMonth()); }
};

namespace {

template <typename Mask>
[[noreturn]] void rethrow_for(const char* operation, const std::exception& e) {
    exc::rethrow_with_trace(std::string(mask_traits<Mask>::kName) + ": " + operation, e);
}

}  // namespace

template <typename Derived>
flag_mask_tt<Derived>::flag_mask_tt(bool value) : flags_(mask_traits<Derived>::kCount, value) {}

template <typename Derived>
flag_mask_tt<Derived>::flag_mask_tt(const flags_t& flags) : flags_(flags) {
    flags_.resize(mask_traits<Derived>::kCount, false);
}

template <typename Derived>
void flag_mask_tt<Derived>::SetAll(bool value) {
    flags_.assign(mask_traits<Derived>::kCount, value);
}

template <typename Derived>
void flag_mask_tt<Derived>::Set(size_t index, bool value) {
    // Checked although callers keep the index in range: a stray index must not write past
    // the flags.
    flags_.at(index) = value;
}

template <typename Derived>
bool flag_mask_tt<Derived>::IsOn(size_t index) const {
    try {
        return flags_.at(index);
    } catch (const std::exception& e) {
        rethrow_for<Derived>("Failed to check that day is on.", e);
    }
}

template <typename Derived>
bool flag_mask_tt<Derived>::IsTodayOn() const {
    return IsTodayOn(std::time(nullptr));
}

template <typename Derived>
bool flag_mask_tt<Derived>::IsTodayOn(time_t now) const {
    try {
        return IsOn(mask_traits<Derived>::index_of(datetime::CDateTime::NowLocal(now)));
    } catch (const std::exception& e) {
        rethrow_for<Derived>("Failed to check that today is on.", e);
    }
}

template <typename Derived>
bool flag_mask_tt<Derived>::IsAll(bool value) const {
    for (const bool flag : flags_) {
        if (flag != value) {
            return false;
        }
    }
    return true;
}

template <typename Derived>
void flag_mask_tt<Derived>::SaveToXml(const xmlpp::CXmlNode& element) const {
    try {
        const std::vector<std::string> names = mask_traits<Derived>::long_names();
        const xmlpp::CXmlNode child = xmlpp::AddChild(element, mask_traits<Derived>::kName);
        for (const size_t index : mask_traits<Derived>::kXmlOrder) {
            xmlpp::SetBoolValue(child, names.at(index), flags_.at(index));
        }
    } catch (const std::exception& e) {
        rethrow_for<Derived>("Failed to serialize to Xml.", e);
    }
}

template <typename Derived>
Derived flag_mask_tt<Derived>::LoadFromXml(const xmlpp::CXmlNode& element) {
    try {
        Derived mask(false);
        const std::vector<std::string> names = mask_traits<Derived>::long_names();
        const xmlpp::CXmlNode child = xmlpp::GetChildNode(element, mask_traits<Derived>::kName);
        for (const size_t index : mask_traits<Derived>::kXmlOrder) {
            mask.Set(index, xmlpp::GetBoolValue(child, names.at(index)));
        }
        return mask;
    } catch (const std::exception& e) {
        rethrow_for<Derived>("Failed to deserialize from Xml.", e);
    }
}

template <typename Derived>
std::vector<std::string> flag_mask_tt<Derived>::ToStringVector(bool shortNames) const {
    try {
        const std::vector<std::string> names =
            shortNames ? mask_traits<Derived>::short_names() : mask_traits<Derived>::long_names();
        std::vector<std::string> result;
        for (size_t index = 0; index < flags_.size(); ++index) {
            if (flags_[index]) {
                result.push_back(names.at(index));
            }
        }
        return result;
    } catch (const std::exception& e) {
        rethrow_for<Derived>("Failed to convert to string vector.", e);
    }
}

template <typename Derived>
std::string flag_mask_tt<Derived>::ToString(const std::string& separator, bool shortNames) const {
    try {
        std::string text;
        for (const std::string& name : ToStringVector(shortNames)) {
            if (!text.empty()) {
                text += separator;
            }
            text += name;
        }
        return text;
    } catch (const std::exception& e) {
        rethrow_for<Derived>("Failed to convert to string.", e);
    }
}

template <typename Derived>
std::string flag_mask_tt<Derived>::ToString(bool shortNames) const {
    return ToString(", ", shortNames);
}

template <typename Derived>
Derived flag_mask_tt<Derived>::FromStringVector(const std::vector<std::string>& names) {
    try {
        Derived mask(false);
        for (const std::string& name : names) {
            mask.Set(mask_traits<Derived>::parse_name(util::str_trim(name, " ")), true);
        }
        return mask;
    } catch (const std::exception& e) {
        rethrow_for<Derived>("Failed to convert from string vector.", e);
    }
}

template <typename Derived>
Derived flag_mask_tt<Derived>::FromString(const std::string& text, char separator) {
    try {
        std::vector<std::string> parts;
        util::str_split_char(text, separator, parts, false);
        return FromStringVector(parts);
    } catch (const std::exception& e) {
        rethrow_for<Derived>("Failed to convert from string.", e);
    }
}

template class flag_mask_tt<WeekMask>;
template class flag_mask_tt<MonthMask>;

}  // namespace detail
