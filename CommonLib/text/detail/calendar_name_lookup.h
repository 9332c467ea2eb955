// The name lookup that DayOfWeek and Month share (day_of_week.h, month.h): a text matched
// exactly against a type's short and long name tables, with the type's own failure texts.
// Not for other callers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace util {
namespace detail {

// The index of the entry of `short_names` or `long_names` (tables of equal length, indexed
// by value) that equals `text` exactly: case-sensitive, no trimming. No match throws
// exc::runtime_exc_t with `unknown_format` and the text as %1; that or any other standard
// exception gets the trace line `trace_line`. Reads the tables only; safe in any thread.
size_t find_name(const std::string& text, const std::vector<std::string>& short_names,
                 const std::vector<std::string>& long_names, const char* unknown_format,
                 const char* trace_line);

}  // namespace detail
}  // namespace util
