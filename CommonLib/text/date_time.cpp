/*
 * Holds an instant as whole UTC seconds plus a nanosecond remainder and converts it to and from
 * calendar fields, tick counts, text and bytes. Calendar edits go out through gmtime_checked into
 * a struct tm and come back through timegm_exact, which normalises the fields. Comparisons, shifts
 * between local and UTC, and ToTimespec pass the seconds through the validity test, while the
 * field accessors, ToString and ToFileTime use the stored number directly. Seconds and nanoseconds
 * are stored apart, so a calendar setter leaves the fraction alone and a fraction setter leaves
 * the seconds alone.
 */
#include "CommonLib/text/date_time.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/text/calendar_time.h"
#include "CommonLib/text/filetime.h"

namespace util {
namespace {

constexpr const char* kDefaultFormat = "%Y-%m-%d %H:%M:%S";

void check_nanoseconds(time_t seconds, uint32_t nanoseconds) {
    if (nanoseconds > CDateTime::kMaxNanoseconds) {
        throw exc::runtime_exc_t(
            "Unable to create CDateTime object: nanoseconds limit exceeded. UtcTime: [{}], nanoseconds: [{}]",
            seconds, nanoseconds);
    }
}

std::string format_calendar(const struct tm& record, const std::string& format) {
    std::string text;
    if (!try_strftime(record, format, text)) {
        throw exc::runtime_exc_t("Can't convert DateTime to string with format [%1].", format);
    }
    return text;
}

// The shift of (valid) seconds by hours, in floating point as the local conversions define it.
time_t shift_by_hours(time_t seconds, double hours) {
    // A double holds whole seconds exactly up to 2^53; the cast then drops any fraction. Seconds
    // 1000 with 5.5 hours give 1000 + 19800 = 20800.
    return static_cast<time_t>(static_cast<double>(seconds) + hours * 3600.0);
}

// The pointer to member lets one conversion serve all six calendar accessors. They skip the
// validity test, so a default value yields 70 for the year and 0 for the month.
int utc_field(time_t seconds, int tm::*field) {
    struct tm record;
    gmtime_checked(seconds, record);
    return record.*field;
}

// The full year as a SYSTEMTIME field; a year beyond int (only from absurd seconds) fails
// the same cast with its true value.
unsigned short system_time_year(int tm_year) {
    // Widened before the addition, because tm_year + 1900 can exceed int. Once the test below has
    // passed, narrowing back to int loses nothing.
    const long long year = static_cast<long long>(tm_year) + 1900;
    if (year > std::numeric_limits<int>::max()) {
        exc::throw_cast_error<long long, unsigned short>(year);
    }
    return range_cast<unsigned short>(static_cast<int>(year));
}

}  // namespace

CDateTime::CDateTime() : seconds_(0), nanoseconds_(0) {}

CDateTime::CDateTime(const time_t& t) : seconds_(t), nanoseconds_(0) {}

CDateTime::CDateTime(const time_t& t, uint32_t nanoseconds) : seconds_(t), nanoseconds_(nanoseconds) {
    check_nanoseconds(t, nanoseconds);
}

CDateTime::CDateTime(const timespec& time) : seconds_(time.tv_sec), nanoseconds_(0) {
    // The range cast comes before the limit check: a plain conversion could wrap a negative or
    // oversized tv_nsec into a small number that the check would accept.
    nanoseconds_ = range_cast<unsigned int>(time.tv_nsec);
    check_nanoseconds(seconds_, nanoseconds_);
}

CDateTime::CDateTime(const SYSTEMTIME& time) : seconds_(0), nanoseconds_(0) {
    struct tm record;
    std::memset(&record, 0, sizeof record);
    record.tm_isdst = -1;
    // SYSTEMTIME counts the full year and months from 1, struct tm years from 1900 and months from
    // 0: 2024 and 3 become 124 and 2.
    record.tm_year = static_cast<int>(time.wYear) - 1900;
    record.tm_mon = static_cast<int>(time.wMonth) - 1;
    record.tm_mday = time.wDay;
    record.tm_hour = time.wHour;
    record.tm_min = time.wMinute;
    record.tm_sec = time.wSecond;
    // Converted before the milliseconds are tested, because the error text below shows the
    // resulting seconds.
    seconds_ = timegm_exact(record);
    if (time.wMilliseconds > 999) {
        throw exc::runtime_exc_t(
            "Unable to create CDateTime object: milliseconds limit exceeded. UtcTime: [{}], milliseconds: "
            "[{}]",
            seconds_, time.wMilliseconds);
    }
    // At most 999 * 1000000 = 999000000, which fits 32 bits and stays within the nanosecond limit.
    nanoseconds_ = static_cast<uint32_t>(time.wMilliseconds) * 1000000u;
}

CDateTime CDateTime::FromSystemTime(const SYSTEMTIME& time) {
    return CDateTime(time);
}

CDateTime CDateTime::FromStream(io::io_dev_redirector_t& stream) {
    CDateTime value;
    value.DeSerialize(stream, 0);
    return value;
}

CDateTime CDateTime::FromUnixTime(time_t t) {
    return CDateTime(t);
}

CDateTime CDateTime::FromFileTime(uint64_t ticks) {
    CDateTime value(filetime_to_unix_time(filetime_from_ticks(ticks)));
    // The remainder is at most 9999999 ticks of 100 ns, so the result never exceeds 999999900 and
    // needs no limit check. It counts forward from the whole second, also for instants before
    // 1970, whose seconds are negative.
    value.nanoseconds_ = static_cast<uint32_t>(ticks % kFiletimeTicksPerSecond) * 100u;
    return value;
}

CDateTime CDateTime::Now() {
    return CDateTime(std::time(nullptr));
}

CDateTime CDateTime::MaxValue() {
    return CDateTime(static_cast<time_t>(2147483647));
}

bool CDateTime::IsValid() const {
    // Zero doubles as the mark for "not set", so the epoch itself cannot be told from a default
    // value.
    if (seconds_ == 0) {
        return false;
    }
    struct tm record;
    if (!try_gmtime(seconds_, record)) {
        return false;
    }
    // The year test does the work here, rejecting instants before 1900; a successful conversion
    // already yields a month from 0 and a day from 1.
    return record.tm_year >= 0 && record.tm_mon >= 0 && record.tm_mday >= 1;
}

time_t CDateTime::valid_seconds() const {
    return IsValid() ? seconds_ : 0;
}

time_t CDateTime::GetUnixTime() const {
    return valid_seconds();
}

timespec CDateTime::ToTimespec() const {
    timespec result{};
    if (IsValid()) {
        result.tv_sec = seconds_;
        result.tv_nsec = static_cast<long>(nanoseconds_);
    }
    return result;
}

int CDateTime::GetYear() const {
    return utc_field(seconds_, &tm::tm_year);
}

int CDateTime::GetMonth() const {
    return utc_field(seconds_, &tm::tm_mon);
}

int CDateTime::GetDay() const {
    return utc_field(seconds_, &tm::tm_mday);
}

int CDateTime::GetHour() const {
    return utc_field(seconds_, &tm::tm_hour);
}

int CDateTime::GetMinute() const {
    return utc_field(seconds_, &tm::tm_min);
}

int CDateTime::GetSecond() const {
    return utc_field(seconds_, &tm::tm_sec);
}

// Converts, lets the setter change one field, and assigns seconds_ last, so an exception from
// either conversion leaves the value as it was. Normalisation can move other fields as well:
// SetMonth(1) on 2024-01-31 asks for 31 February and stores 2024-03-02.
template <typename Setter>
void CDateTime::set_field(Setter set) {
    struct tm record;
    gmtime_checked(seconds_, record);
    set(record);
    seconds_ = timegm_exact(record);
}

void CDateTime::SetYear(int year) {
    set_field([year](struct tm& record) { record.tm_year = year; });
}

void CDateTime::SetMonth(int month) {
    set_field([month](struct tm& record) { record.tm_mon = month; });
}

void CDateTime::SetDay(int day) {
    set_field([day](struct tm& record) { record.tm_mday = day; });
}

void CDateTime::SetHour(int hour) {
    set_field([hour](struct tm& record) { record.tm_hour = hour; });
}

void CDateTime::SetMinute(int minute) {
    set_field([minute](struct tm& record) { record.tm_min = minute; });
}

void CDateTime::SetSecond(int second) {
    set_field([second](struct tm& record) { record.tm_sec = second; });
}

void CDateTime::SetMilliseconds(uint32_t milliseconds) {
    // Multiplied in 64 bits ahead of the test so that the error text can show the true product;
    // after the test it fits 32 bits.
    const uint64_t nanoseconds = static_cast<uint64_t>(milliseconds) * 1000000u;
    if (milliseconds > 999) {
        throw exc::runtime_exc_t("Unable to set milliseconds due to a limit violation. Nanoseconds: [{}]",
                                 nanoseconds);
    }
    nanoseconds_ = static_cast<uint32_t>(nanoseconds);
}

void CDateTime::SetNanoseconds(uint32_t nanoseconds) {
    if (nanoseconds > kMaxNanoseconds) {
        throw exc::runtime_exc_t("Unable to set nanoseconds due to a limit violation. Nanoseconds: [{}]",
                                 nanoseconds);
    }
    nanoseconds_ = nanoseconds;
}

uint64_t CDateTime::ToFileTime() const {
    // Unsigned arithmetic makes negative seconds work: the product wraps, and adding the epoch
    // ticks wraps it back. Seconds -1 give 116444736000000000 - 10000000 = 116444735990000000. A
    // remainder under 100 ns is lost.
    return static_cast<uint64_t>(seconds_) * kFiletimeTicksPerSecond + nanoseconds_ / 100u +
           kFiletimeEpochTicks;
}

SYSTEMTIME CDateTime::ToSystemTime() const {
    SYSTEMTIME result{};
    if (!IsValid()) {
        return result;
    }
    struct tm record;
    gmtime_checked(seconds_, record);
    result.wYear = system_time_year(record.tm_year);
    result.wMonth = range_cast<unsigned short>(record.tm_mon + 1);
    result.wDayOfWeek = 0;
    result.wDay = range_cast<unsigned short>(record.tm_mday);
    result.wHour = range_cast<unsigned short>(record.tm_hour);
    result.wMinute = range_cast<unsigned short>(record.tm_min);
    result.wSecond = range_cast<unsigned short>(record.tm_sec);
    // No range test is needed: even the largest 32-bit count, which DeSerialize may store, gives
    // 4294.
    result.wMilliseconds = static_cast<unsigned short>(nanoseconds_ / 1000000u);
    return result;
}

CDateTime CDateTime::ToLocal() const {
    // The result carries local wall-clock seconds in an ordinary value, with nothing marking it as
    // local, so converting it again shifts it twice. The offset is the one in force now, whereas
    // ToLocalString uses the one in force at the stored instant; across a daylight saving change
    // the two can differ. An invalid value shifts from 0, giving 7200 at two hours east.
    CDateTime result(shift_by_hours(valid_seconds(), get_utc_offset_hours()));
    result.nanoseconds_ = nanoseconds_;
    return result;
}

CDateTime CDateTime::FromLocal(double offsetHours) const {
    // The caller supplies the offset, east positive, because the value does not remember which one
    // was applied. Passing the offset used by ToLocal undoes that shift.
    CDateTime result(shift_by_hours(valid_seconds(), -offsetHours));
    result.nanoseconds_ = nanoseconds_;
    return result;
}

bool CDateTime::operator==(const CDateTime& other) const {
    return valid_seconds() == other.valid_seconds() && nanoseconds_ == other.nanoseconds_;
}

bool CDateTime::operator!=(const CDateTime& other) const {
    return !(*this == other);
}

bool CDateTime::operator<(const CDateTime& other) const {
    const time_t mine = valid_seconds();
    const time_t theirs = other.valid_seconds();
    // Uses the same pair of values as operator==, so for any two values exactly one of less, equal
    // and greater holds.
    return mine < theirs || (mine == theirs && nanoseconds_ < other.nanoseconds_);
}

bool CDateTime::operator>(const CDateTime& other) const {
    return other < *this;
}

std::string CDateTime::ToString(const std::string& format) const {
    struct tm record;
    // Works on the stored seconds, so a default value prints as 1970-01-01 00:00:00 instead of
    // failing.
    gmtime_checked(seconds_, record);
    return format_calendar(record, format);
}

std::string CDateTime::ToString() const {
    return ToString(kDefaultFormat);
}

std::string CDateTime::ToLocalString(const std::string& format) const {
    struct tm record;
    localtime_checked(seconds_, record);
    return format_calendar(record, format);
}

CDateTime CDateTime::Parse(const std::string& text, const std::string& format) {
    struct tm record;
    std::memset(&record, 0, sizeof record);
    std::istringstream in(text);
    // The system keeps the classic locale; pinning it keeps %a and %b English regardless.
    in.imbue(std::locale::classic());
    in >> std::get_time(&record, format.c_str());
    // Tests fail and not eof, since a text that ends together with the format sets eof on a
    // successful read.
    if (in.fail()) {
        throw exc::runtime_exc_t("Unable to convert string [%1] with date format [%2] to DateTime.", text,
                                 format);
    }
    return CDateTime(timegm_exact(record));
}

CDateTime CDateTime::fromString(const std::string& text, int kind) {
    if (kind == 1) {
        return Parse(text, "%a, %d %b %Y %H:%M:%S GMT");
    }
    if (kind != 0) {
        throw exc::runtime_exc_t("CDateTime::fromString unknown format");
    }
    // Parse ignores whatever follows the seconds, so the zone suffix has to be picked out of the
    // text separately below.
    CDateTime value = Parse(text, "%Y-%m-%dT%H:%M:%S");
    const size_t zulu = text.find('Z');
    if (zulu != std::string::npos && zulu + 1 == text.size()) {
        return value;
    }
    // In a text without an offset this finds the last hyphen of the date. For 2024-03-05T07:08:09
    // the remaining length is then 12, which matches none of the offset lengths below, and the
    // value is returned as UTC.
    const size_t sign = text.find_last_of("+-");
    if (sign == std::string::npos) {
        return value;
    }
    const size_t length = text.size() - sign;  // the sign included
    const char* digits = text.c_str() + sign + 1;
    int hours = 0;
    int minutes = 0;
    int expected = 0;
    int read = 0;
    if (length == 5) {
        expected = 2;
        // The width of 2 splits the four digits: 0530 reads as 5 and 30.
        read = std::sscanf(digits, "%02d%02d", &hours, &minutes);
    } else if (length == 6) {
        expected = 2;
        read = std::sscanf(digits, "%02d:%02d", &hours, &minutes);
    } else if (length == 3) {
        expected = 1;
        read = std::sscanf(digits, "%02d", &hours);
    } else {
        return value;
    }
    if (read != expected) {
        logging::general_section().warning("Cannot get timezone from DateTime string: '%1'", text);
        return value;
    }
    // An offset of +05:30 is 5 * 3600 + 30 * 60 = 19800 seconds. East of UTC the local clock is
    // ahead, so a plus sign subtracts: 07:00:00+05:30 becomes 01:30:00 UTC.
    const int64_t offset = static_cast<int64_t>(hours) * 3600 + static_cast<int64_t>(minutes) * 60;
    value.seconds_ = text[sign] == '+' ? value.seconds_ - offset : value.seconds_ + offset;
    return value;
}

void CDateTime::Serialize(io::io_dev_redirector_t& stream, int version) const {
    try {
        unsigned char bytes[12];
        // Shifting an unsigned copy fixes the byte order whatever the host's own order, and keeps
        // the two's complement bits of negative seconds.
        const uint64_t seconds = static_cast<uint64_t>(seconds_);
        for (int i = 0; i < 8; ++i) {
            bytes[i] = static_cast<unsigned char>(seconds >> (8 * i));
        }
        for (int i = 0; i < 4; ++i) {
            bytes[8 + i] = static_cast<unsigned char>(nanoseconds_ >> (8 * i));
        }
        io::write_exact(stream, bytes, 8);
        if (version == 1) {
            io::write_exact(stream, bytes + 8, 4);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_message("CDateTime::Serialize: Can't serialize data.", e);
    }
}

// The stream holds no version mark, so the caller must pass the version used for writing. Reading
// version 1 data as version 0 leaves four bytes behind for the next reader; the reverse consumes
// four bytes that belong to something else.
void CDateTime::DeSerialize(io::io_dev_redirector_t& stream, int version) {
    try {
        unsigned char bytes[8];
        io::read_exact(stream, bytes, 8);
        uint64_t seconds = 0;
        for (int i = 0; i < 8; ++i) {
            seconds |= static_cast<uint64_t>(bytes[i]) << (8 * i);
        }
        // The conversion back to signed restores instants before 1970 that Serialize wrote as
        // unsigned bits.
        seconds_ = static_cast<int64_t>(seconds);
        if (version == 1) {
            io::read_exact(stream, bytes, 4);
            uint32_t nanoseconds = 0;
            for (int i = 0; i < 4; ++i) {
                nanoseconds |= static_cast<uint32_t>(bytes[i]) << (8 * i);
            }
            nanoseconds_ = nanoseconds;
        } else {
            nanoseconds_ = 0;
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_message("CDateTime::DeSerialize: Can't deserialize data.", e);
    }
}

}  // namespace util
