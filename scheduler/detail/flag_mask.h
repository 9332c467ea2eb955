// The shared body of the schedule's day and month sets (WeekMask, MonthMask): a fixed count
// of flags with their XML, name-list and text forms. Each mask kind supplies its count, its
// element name and its name tables through detail::mask_traits (flag_mask.cpp); the public
// operations are documented on the masks (week_mask.h, month_mask.h).
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

#include "CommonLib/streams/xml_node.h"

namespace detail {

// Specialised, in flag_mask.cpp, for each mask kind.
template <typename Mask>
struct mask_traits;

template <typename Derived>
class flag_mask_tt {
public:
    using flags_t = std::vector<bool>;

    // Every flag set to `value`.
    explicit flag_mask_tt(bool value = false);
    // A copy of `flags`, cut to or filled up with cleared flags to the mask's count.
    explicit flag_mask_tt(const flags_t& flags);

    void SetAll(bool value);
    // One flag; an index at or beyond the count raises std::out_of_range (the bit vector's),
    // the mask unchanged.
    void Set(size_t index, bool value);
    // The flag; an index at or beyond the count raises std::out_of_range with the trace line
    // "<Mask>: Failed to check that day is on.".
    bool IsOn(size_t index) const;
    // The flag of the local date of now / of the instant `now` (Unix seconds): its day of week
    // or its month. Failures get "<Mask>: Failed to check that today is on.".
    bool IsTodayOn() const;
    bool IsTodayOn(time_t now) const;
    // Every flag equals `value` / is set / is cleared.
    bool IsAll(bool value) const;
    bool IsAllOn() const { return IsAll(true); }
    bool IsNoneOn() const { return IsAll(false); }
    const flags_t& GetFlags() const { return flags_; }

    bool operator==(const flag_mask_tt& other) const { return flags_ == other.flags_; }
    bool operator!=(const flag_mask_tt& other) const { return flags_ != other.flags_; }

    // Appends the child "<Mask>" to `element` with one attribute "true"/"false" per flag in
    // the mask's attribute order. Trace line "<Mask>: Failed to serialize to Xml.".
    void SaveToXml(const xmlpp::CXmlNode& element) const;
    // Reads the child "<Mask>" of `element` (required: "No XML node with name [%1] found
    // inside node [%2].") and each of its flag attributes (required: "Attribute value is not
    // specified. Attribute: [%1]."; read with util::parse_bool); other attributes are ignored.
    // Trace line "<Mask>: Failed to deserialize from Xml.".
    static Derived LoadFromXml(const xmlpp::CXmlNode& element);

    // The long or short names of the set flags in ascending index order. Trace line
    // "<Mask>: Failed to convert to string vector.".
    std::vector<std::string> ToStringVector(bool shortNames) const;
    // Those names joined by `separator` / by ", "; no flag set gives "". Trace line
    // "<Mask>: Failed to convert to string.".
    std::string ToString(const std::string& separator, bool shortNames) const;
    std::string ToString(bool shortNames) const;
    // A bare C-string separator would pick the form above through the pointer-to-bool
    // conversion.
    std::string ToString(const char* separator) const = delete;

    // Every flag cleared, then each element, stripped of blanks (' ') at both ends, is parsed
    // as an exact long or short name (the name parser's error otherwise: "Unknown week day:
    // [%1]." / "Unknown month: [%1]."), and its flag set. Trace line "<Mask>: Failed to
    // convert from string vector.".
    static Derived FromStringVector(const std::vector<std::string>& names);
    // `text` split at `separator` without the empty parts, then FromStringVector. Trace line
    // "<Mask>: Failed to convert from string.".
    static Derived FromString(const std::string& text, char separator);

protected:
    ~flag_mask_tt() = default;
    flag_mask_tt(const flag_mask_tt&) = default;
    flag_mask_tt& operator=(const flag_mask_tt&) = default;

private:
    flags_t flags_;
};

}  // namespace detail
