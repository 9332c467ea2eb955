/*
 * Checks a UTC time value made of Unix seconds and nanoseconds, and its conversions to calendar
 * fields, SYSTEMTIME, 100-nanosecond ticks, text and a binary stream. A recurring theme is the
 * difference between an unset or pre-1900 value, which reads as the epoch, and a real instant such
 * as -1, which must survive. Failures are compared by their message text, so rewording an error
 * breaks these tests. In-memory devices stand behind the stream tests, and a device of limited
 * capacity provokes the short write. Tests that depend on the local zone set it through a scoped
 * guard.
 */
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/runtime_exc_with_stack.h"
#include "CommonLib/streams/array.h"
#include "CommonLib/streams/io_dev_redirector.h"
#include "CommonLib/streams/mem_dev.h"
#include "CommonLib/text/date_time.h"
#include "CommonLib/text/tests/time_test_support.h"
#include "tests/support/log_capture.h"

using test_support::failure_lines;
using test_support::first_line;
using test_support::k20240305;
using test_support::scoped_time_zone_t;

namespace {

using mem_dev_t = io::mem_dev_tt<cnt::array_t<char>>;

// A device that takes at most `capacity` bytes in all: a full disk for the binary form.
class bounded_dev_t : public io::io_dev_t {
public:
    explicit bounded_dev_t(uint64_t capacity) : capacity_(capacity) {}
    uint64_t read(void*, uint64_t) override { return 0; }
    uint64_t write(const void*, uint64_t size) override {
        // Takes what still fits and reports that count, so a short write shows up as a smaller
        // return value and not as an exception from the device.
        const uint64_t taken = size < capacity_ ? size : capacity_;
        capacity_ -= taken;
        return taken;
    }

private:
    uint64_t capacity_;
};

std::vector<unsigned char> Bytes(const mem_dev_t& dev) {
    // Copies the bytes out, so the result stays usable independently of the device and can be
    // compared with a literal vector.
    const auto& buffer = *dev.get_buffer();
    return std::vector<unsigned char>(buffer.data(), buffer.data() + buffer.size());
}

}  // namespace

TEST(DateTime, DefaultValueIsInvalid) {
    const util::CDateTime none;
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.GetUnixTime(), 0);
    const timespec stamp = none.ToTimespec();
    EXPECT_EQ(stamp.tv_sec, 0);
    EXPECT_EQ(stamp.tv_nsec, 0);
    // An instant before 1900 is invalid and its seconds read as 0, which makes it equal to the
    // default value.
    EXPECT_EQ(none, util::CDateTime(static_cast<time_t>(-2208988801)));  // 1899-12-31 23:59:59
    EXPECT_NE(util::CDateTime(static_cast<time_t>(0), 1), util::CDateTime(static_cast<time_t>(0), 2));
    EXPECT_EQ(none.ToString(), "1970-01-01 00:00:00");
    // Ticks count 100 ns steps from 1601-01-01, so the epoch is not 0 but the length of the 369
    // years up to 1970.
    EXPECT_EQ(none.ToFileTime(), 116444736000000000u);

    const util::CDateTime valid(k20240305, 7);
    EXPECT_TRUE(valid.IsValid());
    EXPECT_EQ(valid.ToTimespec().tv_sec, k20240305);
    EXPECT_EQ(valid.ToTimespec().tv_nsec, 7);
    // -1 is also what the C conversion functions return on failure, so it is checked here as an
    // ordinary valid instant.
    EXPECT_TRUE(util::CDateTime(static_cast<time_t>(-1)).IsValid());
    // 2^62 seconds lies beyond the years a struct tm can hold, so the value has no calendar form.
    EXPECT_FALSE(util::CDateTime(static_cast<time_t>(INT64_C(1) << 62)).IsValid());
    // The greatest value is 2^31 - 1 seconds, not the limit of a 64-bit time_t.
    EXPECT_EQ(util::CDateTime::MaxValue().ToString(), "2038-01-19 03:14:07");
    EXPECT_GT(util::CDateTime::Now().GetUnixTime(), 1700000000);
}

TEST(DateTime, OrdersBySecondsThenNanoseconds) {
    const util::CDateTime a(static_cast<time_t>(5), 1);
    const util::CDateTime b(static_cast<time_t>(5), 2);
    const util::CDateTime c(static_cast<time_t>(6), 0);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b < c);
    EXPECT_TRUE(c > a);
    EXPECT_FALSE(b < a);
    // The default value takes part in ordering as second 0, so times before 1970 sort below it.
    EXPECT_TRUE(util::CDateTime(static_cast<time_t>(-5)) < util::CDateTime());
}

TEST(DateTime, SubSecondLimits) {
    EXPECT_EQ(util::CDateTime(k20240305, 999999999u).GetNanoseconds(), 999999999u);
    EXPECT_EQ(util::CDateTime(k20240305, 999999999u).GetMilliseconds(), 999u);
    // 999999999 is the last accepted count; a full second of nanoseconds is refused, not carried
    // into the seconds.
    EXPECT_EQ(first_line<exc::runtime_exc_t>([] { util::CDateTime(k20240305, 1000000000u); }),
              "Unable to create CDateTime object: nanoseconds limit exceeded. UtcTime: [1709622489], "
              "nanoseconds: [1000000000]");
    // A negative tv_nsec fails in the checked cast from long to unsigned int, before the limit
    // check. The bracketed letters are the compiler's type names, so the text depends on the
    // platform's ABI.
    EXPECT_EQ(first_line<exc::CRuntimeExcWithStack>([] {
                  util::CDateTime(timespec{k20240305, -1});
              }),
              "Unable to cast value from [l] to [j]. Value: [-1]");
    EXPECT_EQ(first_line<exc::runtime_exc_t>([] {
                  util::CDateTime(timespec{k20240305, 1000000000});
              }),
              "Unable to create CDateTime object: nanoseconds limit exceeded. UtcTime: [1709622489], "
              "nanoseconds: [1000000000]");
    EXPECT_EQ(util::CDateTime(timespec{k20240305, 250}).GetNanoseconds(), 250u);

    util::CDateTime t(k20240305, 7);
    // The product 5000 * 1000000 must be formed in more than 32 bits. Wrapped to 32 bits it would
    // be 705032704, which is below one second and would pass the limit check.
    EXPECT_EQ(first_line<exc::runtime_exc_t>([&] { t.SetMilliseconds(5000); }),
              "Unable to set milliseconds due to a limit violation. Nanoseconds: [5000000000]");
    EXPECT_EQ(first_line<exc::runtime_exc_t>([&] { t.SetNanoseconds(1000000000u); }),
              "Unable to set nanoseconds due to a limit violation. Nanoseconds: [1000000000]");
    // Both refused setters leave the earlier 7 ns in place.
    EXPECT_EQ(t, util::CDateTime(k20240305, 7));
    t.SetMilliseconds(999);
    EXPECT_EQ(t.GetNanoseconds(), 999000000u);
}

TEST(DateTime, SystemTimeBothWays) {
    // The third field is the day of the week, so this is 30 February. In a leap year that is one
    // day past the 29th and rolls over to 1 March.
    const util::CDateTime leap(SYSTEMTIME{2024, 2, 0, 30, 0, 0, 0, 0});
    EXPECT_EQ(leap.ToString(), "2024-03-01 00:00:00");
    // Date fields roll over, but milliseconds do not: 1000 is refused. The message shows the
    // seconds already converted from the other fields.
    EXPECT_EQ(first_line<exc::runtime_exc_t>([] {
                  util::CDateTime::FromSystemTime(SYSTEMTIME{2024, 3, 0, 5, 7, 8, 9, 1000});
              }),
              "Unable to create CDateTime object: milliseconds limit exceeded. UtcTime: [1709622489], "
              "milliseconds: [1000]");

    const SYSTEMTIME st = util::CDateTime(k20240305, 250000000u).ToSystemTime();
    // The day of the week stays 0 although 2024-03-05 is a Tuesday; the byte comparison would
    // notice if it were filled in.
    const SYSTEMTIME expected = {2024, 3, 0, 5, 7, 8, 9, 250};
    EXPECT_EQ(std::memcmp(&st, &expected, sizeof st), 0);
    EXPECT_EQ(util::CDateTime::FromSystemTime(st), util::CDateTime(k20240305, 250000000u));

    // An unset time becomes an all-zero SYSTEMTIME, unlike ToString, which prints the epoch.
    const SYSTEMTIME none = util::CDateTime().ToSystemTime();
    const SYSTEMTIME zeros = {};
    EXPECT_EQ(std::memcmp(&none, &zeros, sizeof none), 0);

    // Year 70000 is valid but does not fit the 16-bit field.
    util::CDateTime far(k20240305);
    // SetYear counts from 1900, as struct tm does, hence the subtraction.
    far.SetYear(70000 - 1900);
    EXPECT_EQ(first_line<exc::CRuntimeExcWithStack>([&] { far.ToSystemTime(); }),
              "Unable to cast value from [i] to [t]. Value: [70000]");
}

TEST(DateTime, TicksBothWays) {
    EXPECT_EQ(util::CDateTime().ToFileTime(), 116444736000000000u);
    // One tick past the epoch is 100 ns, too little to change the printed second.
    const util::CDateTime next = util::CDateTime::FromFileTime(116444736000000001u);
    EXPECT_EQ(next.GetNanoseconds(), 100u);
    EXPECT_EQ(next.ToString(), "1970-01-01 00:00:00");
    // 10000000 ticks are one second, so the result is Unix time -1: instants before the epoch
    // convert without wrapping.
    EXPECT_EQ(util::CDateTime::FromFileTime(116444736000000000u - 10000000u).GetUnixTime(), -1);
    // The nanoseconds are a multiple of 100. A finer value could not come back equal, because a
    // tick is the smallest step of that form.
    const util::CDateTime t(k20240305, 123456700u);
    EXPECT_EQ(util::CDateTime::FromFileTime(t.ToFileTime()), t);
    EXPECT_EQ(util::CDateTime::FromFileTime(0).ToString(), "1601-01-01 00:00:00");
}

TEST(DateTime, CalendarSettersNormaliseAndKeepNanoseconds) {
    util::CDateTime t(k20240305, 42);
    EXPECT_EQ(t.GetYear(), 124);
    // Months count from 0, so 2 is March, and 124 is the year 2024 less 1900. Days count from 1.
    EXPECT_EQ(t.GetMonth(), 2);
    EXPECT_EQ(t.GetDay(), 5);
    EXPECT_EQ(t.GetHour(), 7);
    EXPECT_EQ(t.GetMinute(), 8);
    EXPECT_EQ(t.GetSecond(), 9);

    // Month 12 is one past December and carries into January of the next year.
    t.SetMonth(12);
    EXPECT_EQ(t.ToString(), "2025-01-05 07:08:09");
    EXPECT_EQ(t.GetNanoseconds(), 42u);
    // Day 0 is the day before the 1st, so 2025-01-05 goes back to 31 December 2024.
    t.SetDay(0);
    EXPECT_EQ(t.ToString(), "2024-12-31 07:08:09");
    // Each setter normalises before the next one runs: hour 25 gives 01:08:09 on 1 January, minute
    // -1 then gives 00:59:09, and second 60 gives 01:00:00.
    t.SetHour(25);
    t.SetMinute(-1);
    t.SetSecond(60);
    EXPECT_EQ(t.ToString(), "2025-01-01 01:00:00");
    t.SetYear(70);
    EXPECT_EQ(t.ToString(), "1970-01-01 01:00:00");

    // 1969-12-31 23:59:59 is a real instant, Unix time -1: stored, not taken for a failure.
    util::CDateTime epoch{};
    epoch.SetSecond(-1);
    EXPECT_EQ(epoch.ToString(), "1969-12-31 23:59:59");
    EXPECT_TRUE(epoch.IsValid());
}

TEST(DateTime, FailedCalendarConversionRaisesAndLeavesTheValue) {
    // The last second of the last year a struct tm can hold: one step further has no Unix time.
    util::CDateTime last(k20240305, 42);
    // The steps below pick the top value of each field that does not carry, so the year stays at
    // INT_MAX throughout.
    last.SetYear(INT_MAX);
    last.SetMonth(11);
    last.SetDay(31);
    last.SetHour(23);
    last.SetMinute(59);
    last.SetSecond(59);
    ASSERT_EQ(last.GetYear(), INT_MAX);
    struct Case {
        const char* name;
        // A pointer to the setter lets one loop body check the five of them under the same rule.
        void (util::CDateTime::*set)(int);
        int value;
    };
    // Each value is one past the top of its field. From the last second of the year the carry runs
    // through the higher fields and would need a year above INT_MAX.
    const Case cases[] = {{"second", &util::CDateTime::SetSecond, 60},
                          {"minute", &util::CDateTime::SetMinute, 60},
                          {"hour", &util::CDateTime::SetHour, 24},
                          {"day", &util::CDateTime::SetDay, 32},
                          {"month", &util::CDateTime::SetMonth, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a fresh copy, so one case can't disturb the next and the original remains for
        // comparison.
        util::CDateTime value = last;
        EXPECT_EQ(first_line<exc::runtime_exc_t>([&] { (value.*c.set)(c.value); }),
                  "Failed to convert calendar time to Unix time.");
        EXPECT_EQ(value.ToFileTime(), last.ToFileTime());
        EXPECT_EQ(value.GetNanoseconds(), 42u);
    }
}

TEST(DateTime, TextOutputFormats) {
    const util::CDateTime t(k20240305, 5);
    EXPECT_EQ(t.ToString(), "2024-03-05 07:08:09");
    EXPECT_EQ(t.ToString("%d.%m.%Y"), "05.03.2024");
    EXPECT_EQ(first_line<exc::runtime_exc_t>([&] { t.ToString(""); }),
              "Can't convert DateTime to string with format [].");
    // 300 literal characters are more than ToString can return; it raises instead of handing back
    // shortened text.
    EXPECT_EQ(first_line<exc::runtime_exc_t>([&] { t.ToString(std::string(300, 'x')); }),
              "Can't convert DateTime to string with format [" + std::string(300, 'x') + "].");
    EXPECT_EQ(first_line<exc::runtime_exc_t>(
                  [] { util::CDateTime(static_cast<time_t>(INT64_C(1) << 62)).ToString(); }),
              "Failed to convert DateTime to calendar time. Time: 4611686018427387904");

    scoped_time_zone_t zone("Asia/Kolkata");
    // 07:08:09 UTC plus 5 h 30 min is 12:38:09 in this zone.
    EXPECT_EQ(t.ToLocalString("%Y-%m-%d %H:%M:%S"), "2024-03-05 12:38:09");
    // The shift is applied to the stored seconds, so the result is a different instant by value,
    // with nothing in it to mark it as local.
    const util::CDateTime local = t.ToLocal();
    EXPECT_EQ(local.GetUnixTime(), k20240305 + 19800);
    EXPECT_EQ(local.GetNanoseconds(), 5u);
    // FromLocal takes the offset in hours from the caller and subtracts it: 5.5 * 3600 = 19800
    // undoes the shift above.
    EXPECT_EQ(local.FromLocal(5.5), t);
    EXPECT_EQ(util::CDateTime().ToLocal().GetUnixTime(), 19800);
    // A negative offset moves the time forward: -0.25 h is -900 s, and subtracting it adds 900.
    EXPECT_EQ(t.FromLocal(-0.25).GetUnixTime(), k20240305 + 900);
}

TEST(DateTime, ParsesByFormatIgnoringTrailingText) {
    // Parsing stops where the format ends. The fraction .999 is therefore trailing text and does
    // not reach the nanoseconds.
    for (const char* text : {"2024-03-05 07:08:09", "2024-03-05 07:08:09xyz", "2024-03-05 07:08:09.999"}) {
        SCOPED_TRACE(text);
        const util::CDateTime t = util::CDateTime::Parse(text, "%Y-%m-%d %H:%M:%S");
        EXPECT_EQ(t.GetUnixTime(), k20240305);
        EXPECT_EQ(t.GetNanoseconds(), 0u);
    }
    // No day in the format: day 0 is the last day of the previous month.
    EXPECT_EQ(util::CDateTime::Parse("2024-03", "%Y-%m").ToString(), "2024-02-29 00:00:00");
    EXPECT_EQ(util::CDateTime::Parse("1969-12-31 23:59:59", "%Y-%m-%d %H:%M:%S").GetUnixTime(), -1);
    EXPECT_EQ(first_line<exc::runtime_exc_t>([] { util::CDateTime::Parse("garbage", "%Y-%m-%d %H:%M:%S"); }),
              "Unable to convert string [garbage] with date format [%Y-%m-%d %H:%M:%S] to DateTime.");
    // Parse refuses month 13, while SetMonth would roll it over into the next year.
    EXPECT_EQ(
        first_line<exc::runtime_exc_t>(
            [] { util::CDateTime::Parse("2024-13-05 07:08:09", "%Y-%m-%d %H:%M:%S"); }),
        "Unable to convert string [2024-13-05 07:08:09] with date format [%Y-%m-%d %H:%M:%S] to DateTime.");
}

TEST(DateTime, IsoTextWithZoneOffsets) {
    // The offset is subtracted to reach UTC: 09:08:09 at +02:00 and 02:08:09 at -05:00 are both
    // 07:08:09. Text without a zone is read as UTC, and the three-digit offset is passed over
    // without a shift or a log line.
    for (const char* text : {"2024-03-05T07:08:09Z", "2024-03-05T09:08:09+02:00", "2024-03-05T09:08:09+0200",
                             "2024-03-05T09:08:09+02", "2024-03-05T02:08:09-05:00",
                             "2024-03-05T12:38:09+05:30", "2024-03-05T07:08:09", "2024-03-05T07:08:09+123"}) {
        SCOPED_TRACE(text);
        std::string logged;
        {
            test_support::log_capture_t capture;
            EXPECT_EQ(util::CDateTime::fromString(text, 0).GetUnixTime(), k20240305);
            // The text is copied out while the capture still exists; the comparison follows after
            // its scope has closed.
            logged = capture.bodies();
        }
        EXPECT_EQ(logged, "");
    }
    std::string logged;
    {
        test_support::log_capture_t capture;
        // An offset with a non-digit does not raise. The time is kept as if it were UTC, and the
        // warning is the sole sign of it.
        EXPECT_EQ(util::CDateTime::fromString("2024-03-05T07:08:09+0x:00", 0).GetUnixTime(), k20240305);
        logged = capture.bodies();
    }
    EXPECT_EQ(logged,
              "         | WARN|Cannot get timezone from DateTime string: '2024-03-05T07:08:09+0x:00'\n");
}

TEST(DateTime, RfcTextAndUnknownKinds) {
    // The second argument selects the text form: 0 for the ISO form, 1 for this one. Other
    // numbers, such as 2 below, raise.
    EXPECT_EQ(util::CDateTime::fromString("Tue, 05 Mar 2024 07:08:09 GMT", 1).GetUnixTime(), k20240305);
    EXPECT_EQ(first_line<exc::runtime_exc_t>(
                  [] { util::CDateTime::fromString("Tue, 05 Mar 2024 07:08:09 GMT", 2); }),
              "CDateTime::fromString unknown format");
    EXPECT_EQ(first_line<exc::runtime_exc_t>(
                  [] { util::CDateTime::fromString("Tue, 05 Mzz 2024 07:08:09 GMT", 1); }),
              "Unable to convert string [Tue, 05 Mzz 2024 07:08:09 GMT] with date format "
              "[%a, %d %b %Y %H:%M:%S GMT] to DateTime.");
}

TEST(DateTime, BinaryFormInBothVersions) {
    const util::CDateTime t(k20240305, 7);
    auto dev1 = boost::make_shared<mem_dev_t>();
    io::io_dev_redirector_t stream1(dev1);
    t.Serialize(stream1, 1);
    // Version 1 writes 8 bytes of seconds, low byte first (0x65E6C4D9 is 1709622489), then 4 bytes
    // of nanoseconds. Version 0 below stops after the seconds. Stored data depends on this layout.
    EXPECT_EQ(Bytes(*dev1), (std::vector<unsigned char>{0xD9, 0xC4, 0xE6, 0x65, 0, 0, 0, 0, 7, 0, 0, 0}));

    auto dev0 = boost::make_shared<mem_dev_t>();
    io::io_dev_redirector_t stream0(dev0);
    t.Serialize(stream0, 0);
    EXPECT_EQ(Bytes(*dev0), (std::vector<unsigned char>{0xD9, 0xC4, 0xE6, 0x65, 0, 0, 0, 0}));

    // Reads through a second device placed over the buffer that the writer filled.
    auto read1 = boost::make_shared<mem_dev_t>(dev1->get_buffer());
    io::io_dev_redirector_t in1(read1);
    util::CDateTime back;
    back.DeSerialize(in1, 1);
    EXPECT_EQ(back, t);

    auto read0 = boost::make_shared<mem_dev_t>(dev0->get_buffer());
    io::io_dev_redirector_t in0(read0);
    // Called without a version, FromStream reads the 8-byte form and leaves the nanoseconds at 0.
    const util::CDateTime seconds_only = util::CDateTime::FromStream(in0);
    EXPECT_EQ(seconds_only.GetUnixTime(), k20240305);
    EXPECT_EQ(seconds_only.GetNanoseconds(), 0u);

    // Negative seconds are two's complement, little-endian.
    auto neg = boost::make_shared<mem_dev_t>();
    io::io_dev_redirector_t neg_stream(neg);
    util::CDateTime(static_cast<time_t>(-2)).Serialize(neg_stream, 0);
    EXPECT_EQ(Bytes(*neg), (std::vector<unsigned char>{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(DateTime, BinaryFormFailuresNameTheOperation) {
    const util::CDateTime t(k20240305, 7);
    // 10 bytes hold the 8 of the seconds and 2 of the 4 nanosecond bytes, which gives the counts
    // in the message.
    io::io_dev_redirector_t full(boost::make_shared<bounded_dev_t>(10));
    const auto written = failure_lines<exc::runtime_exc_t>([&] { t.Serialize(full, 1); });
    // The cause comes first and the operation that failed second; callers reading the lines rely
    // on that order.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].text,
              "Failed to write value to the binary stream: written less bytes (2) than expected (4).");
    EXPECT_EQ(written[1].text, "CDateTime::Serialize: Can't serialize data.");
    EXPECT_FALSE(written[1].is_trace);

    // Only the seconds arrive: they are kept, the missing nanoseconds fail.
    auto dev = boost::make_shared<mem_dev_t>();
    io::io_dev_redirector_t out(dev);
    t.Serialize(out, 0);
    io::io_dev_redirector_t in(boost::make_shared<mem_dev_t>(dev->get_buffer()));
    util::CDateTime back;
    // Reading the short form as version 1 is what happens when writer and reader disagree on the
    // version: after 8 bytes nothing is left.
    const auto read = failure_lines<exc::runtime_exc_t>([&] { back.DeSerialize(in, 1); });
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].text,
              "Failed to retrieve value from the binary stream: received less bytes (0) than expected (4).");
    EXPECT_EQ(read[1].text, "CDateTime::DeSerialize: Can't deserialize data.");
    // DeSerialize stores the seconds before it reads on, so after a failure the target may be
    // partly changed.
    EXPECT_EQ(back.GetUnixTime(), k20240305);
}
