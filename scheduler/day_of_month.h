// DayOfMonth: the day on which a monthly schedule runs: 0 not set, 1..31 that day, 32 the last
// day of the month whatever its length. Its XML form is the attribute "DayOfMonth" on the
// caller's element ("0" when not set, "32" for the last day); its text form reads "last" or a
// number.
//
//   DayOfMonth day = DayOfMonth::FromString("LAST");   // 32, IsLast()
//   day.SaveToXml(schedule);                          // DayOfMonth="32"
//
// A plain value; used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "CommonLib/streams/xml_node.h"

class DayOfMonth {
public:
    static constexpr uint64_t kLastDay = 32;

    // 0: not set; any other number through Set (and its failure).
    explicit DayOfMonth(uint64_t day = 0);

    // The stored value 0..32.
    uint64_t Get() const { return day_; }
    // Stores 1..32; any other number raises exc::runtime_exc_t "Day must be in range [1;31]."
    // (sic: 32 is accepted) with the trace line "DayOfMonth: Failed set [%1].", the value
    // unchanged.
    void Set(uint64_t day);
    void SetLast() { day_ = kLastDay; }
    void Clear() { day_ = 0; }
    bool IsSet() const { return day_ != 0; }
    bool IsLast() const { return day_ == kLastDay; }
    // The day; not set raises exc::runtime_exc_t "Day of month is not set.", the last day
    // "The last day of month is not supported." unless `allowLast` (then 32).
    uint64_t GetDay(bool allowLast) const;

    bool operator==(const DayOfMonth& other) const { return day_ == other.day_; }
    bool operator!=(const DayOfMonth& other) const { return day_ != other.day_; }

    // Sets the attribute "DayOfMonth" of `element` to the value in decimal. Trace line
    // "DayOfMonth: Failed to serialize to Xml.".
    void SaveToXml(const xmlpp::CXmlNode& element) const;
    // The required attribute "DayOfMonth" of `element` as an unsigned decimal (a text without
    // a leading number reads 0): 0 is not set, any other number goes through Set. Trace line
    // "DayOfMonth: Failed to deserialize from Xml.".
    static DayOfMonth LoadFromXml(const xmlpp::CXmlNode& element);
    // "last" in any letter case is 32; otherwise the text as an unsigned decimal (0 when it
    // does not start with a number), 0 not set, any other number through Set. Trace line
    // "DayOfMonth: Failed to deserialize from Xml.".
    static DayOfMonth FromString(const std::string& text);

private:
    uint64_t day_ = 0;
};
