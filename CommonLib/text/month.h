// Month: a month of the year, numbered as tm_mon (0 = January .. 11 = December), with its
// English long and short names. The schedule calendar keeps months as bit sets, bit i
// standing for the value i.
//
//   Month m = Month::FromString("May");           // Month::May (4): short and long name alike
//   const std::string name = Month::ShortNames()[m];   // "May"
//
// The name tables are built once (thread-safe static initialisation) and read-only afterwards;
// every operation may run on any thread.
#pragma once

#include <string>
#include <vector>

class Month {
public:
    enum Value : int {
        January = 0,
        February,
        March,
        April,
        May,
        June,
        July,
        August,
        September,
        October,
        November,
        December
    };

    constexpr Month(Value value) : value_(value) {}  // implicit: the enumerator is the month
    constexpr operator Value() const { return value_; }

    // "January" .. "December" / "Jan" .. "Dec", indexed by the value; copies of the tables.
    static std::vector<std::string> LongNames();
    static std::vector<std::string> ShortNames();

    // The month whose short or long name equals `text` exactly (case-sensitive, no trimming;
    // "Sept" is unknown). No match throws exc::runtime_exc_t "Unknown month: [%1]."; that or
    // any other standard exception gets the trace line "Month: Failed to convert from string.".
    static Month FromString(const std::string& text);

private:
    Value value_;
};
