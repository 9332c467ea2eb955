#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/day_of_week.h"
#include "CommonLib/text/month.h"
#include "CommonLib/text/tests/time_test_support.h"

using test_support::failure_lines;

TEST(DayOfWeek, NamesAreIndexedByTheValue) {
    const std::vector<std::string> longs = DayOfWeek::LongNames();
    const std::vector<std::string> shorts = DayOfWeek::ShortNames();
    ASSERT_EQ(longs.size(), 7u);
    ASSERT_EQ(shorts.size(), 7u);
    EXPECT_EQ(longs[DayOfWeek::Sunday], "Sunday");
    EXPECT_EQ(longs[DayOfWeek::Wednesday], "Wednesday");
    EXPECT_EQ(shorts[DayOfWeek::Saturday], "Sat");

    const std::vector<std::string> months = Month::ShortNames();
    ASSERT_EQ(months.size(), 12u);
    EXPECT_EQ(months.front(), "Jan");
    EXPECT_EQ(Month::LongNames()[Month::September], "September");
    EXPECT_EQ(Month::LongNames().back(), "December");
}

TEST(DayOfWeek, ParsesShortAndLongNamesExactly) {
    struct Case {
        const char* text;
        int value;
    };
    const Case cases[] = {{"Sun", 0},      {"Sunday", 0}, {"Mon", 1},
                          {"Thursday", 4}, {"Sat", 6},    {"Saturday", 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(static_cast<int>(DayOfWeek::FromString(c.text)), c.value);
    }
    const Case months[] = {{"Jan", 0}, {"January", 0}, {"May", 4}, {"Sep", 8}, {"September", 8}, {"Dec", 11}};
    for (const Case& c : months) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(static_cast<int>(Month::FromString(c.text)), c.value);
    }
}

TEST(DayOfWeek, UnknownNamesFailWithTextAndTraceLine) {
    for (const char* text : {"", "monday", "MON", " Mon", "Mon "}) {
        SCOPED_TRACE(text);
        const auto lines = failure_lines<exc::runtime_exc_t>([&] { DayOfWeek::FromString(text); });
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].text, "Unknown week day: [" + std::string(text) + "].");
        EXPECT_EQ(lines[1].text, "DayOfWeek: Failed to convert from string.");
        EXPECT_TRUE(lines[1].is_trace);
    }
    for (const char* text : {"Sept", "may", ""}) {
        SCOPED_TRACE(text);
        const auto lines = failure_lines<exc::runtime_exc_t>([&] { Month::FromString(text); });
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].text, "Unknown month: [" + std::string(text) + "].");
        EXPECT_EQ(lines[1].text, "Month: Failed to convert from string.");
        EXPECT_TRUE(lines[1].is_trace);
    }
}
