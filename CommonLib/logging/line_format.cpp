/*
 * Turns one record into finished log lines by appending every piece to a single output string.
 * format_record splits the text at line breaks, format_line adds the clock and the thread id, and
 * format_line_at puts prefix, tag, indentation, filtered text and line end in order. The mode
 * selects the prefix, and the line's index decides whether it is marked as a continuation. The
 * printed local second is cached per thread, so the cache needs no lock.
 */
#include "CommonLib/logging/line_format.h"

#include <charconv>
#include <cstring>
#include <ctime>

#include "CommonLib/text/calendar_time.h"
#include "CommonLib/text/process_basics.h"

namespace logging {
namespace format {
namespace {

constexpr char kContinuationTag[] = ">>  |";

std::string make_name_column(const std::string& name) {
    std::string column = name;
    // Pads a short name and cuts a long one, so the text after the column starts at the same place
    // for every section.
    column.resize(line_format_t::name_width(), ' ');
    column += "| ";
    return column;
}

// `value` in decimal, zero-padded to `width` digits.
void append_padded(std::string& out, unsigned long value, size_t width) {
    // Room for the 20 digits of the largest 64-bit value; to_chars writes no terminator, so the
    // length comes from its end pointer.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    const size_t length = static_cast<size_t>(result.ptr - digits);
    // A value wider than `width` is appended whole: 7 with width 2 gives "07", 123 stays "123".
    if (length < width) {
        out.append(width - length, '0');
    }
    out.append(digits, length);
}

// "[dd.mm.yyyy hh:mm:ss" of `local`.
size_t print_local_second(char* out, const struct tm& local) {
    std::string text;
    text.reserve(20);
    text += '[';
    append_padded(text, static_cast<unsigned long>(local.tm_mday), 2);
    text += '.';
    // tm_mon counts from 0 and tm_year from 1900: 2 and 125 print as "03.2025".
    append_padded(text, static_cast<unsigned long>(local.tm_mon + 1), 2);
    text += '.';
    append_padded(text, static_cast<unsigned long>(local.tm_year + 1900), 4);
    text += ' ';
    append_padded(text, static_cast<unsigned long>(local.tm_hour), 2);
    text += ':';
    append_padded(text, static_cast<unsigned long>(local.tm_min), 2);
    text += ':';
    append_padded(text, static_cast<unsigned long>(local.tm_sec), 2);
    // A four-digit year gives 20 characters. A year out of the usual range can print much wider,
    // and the limit keeps the copy inside the 32-byte cache text. No terminator is stored; the
    // returned length goes with the bytes.
    const size_t length = text.size() < 31 ? text.size() : 31;
    std::memcpy(out, text.data(), length);
    return length;
}

// The calling thread's last local second, printed: every line of a second shares it, so the
// time zone conversion (which takes the C library's time zone lock) runs once a second and
// thread instead of once a line. The zone's globals are part of the key, so a tzset() that
// changes the zone is seen at the next line, as localtime_r would see it.
struct local_second_t {
    bool valid = false;
    time_t seconds = 0;
    long zone = 0;
    int daylight = 0;
    // Compared as pointers, not as text.
    const char* names[2] = {nullptr, nullptr};
    size_t length = 0;
    char text[32];
};

// Closes the bracket itself, because the cached text ends after the seconds; null `microseconds`
// leaves the fraction out.
void append_local_time(std::string& out, time_t seconds, const long* microseconds) {
    thread_local local_second_t cache;
    if (!cache.valid || cache.seconds != seconds || cache.zone != ::timezone ||
        cache.daylight != ::daylight || cache.names[0] != ::tzname[0] || cache.names[1] != ::tzname[1]) {
        struct tm local;
        // Cleared before the conversion, so after a failure the next call converts again instead
        // of using a half-updated entry.
        cache.valid = false;
        if (!util::try_localtime(seconds, local)) {
            out += "TIME ---";
            return;
        }
        // localtime_r may have read the zone for the first time: key on what it used.
        cache.seconds = seconds;
        cache.zone = ::timezone;
        cache.daylight = ::daylight;
        cache.names[0] = ::tzname[0];
        cache.names[1] = ::tzname[1];
        cache.length = print_local_second(cache.text, local);
        cache.valid = true;
    }
    out.append(cache.text, cache.length);
    if (microseconds != nullptr) {
        out += '.';
        // Integer division cuts: 42999 microseconds print as "042".
        append_padded(out, static_cast<unsigned long>(*microseconds / 1000), 3);
    }
    out += "] ";
}

}  // namespace

line_format_t::line_format_t() : name_column_(make_name_column(std::string())) {}

line_format_t::line_format_t(const std::string& name) : name_column_(make_name_column(name)) {}

void line_format_t::set_name(const std::string& name) {
    name_column_ = make_name_column(name);
}

void line_format_t::format_record(uint32_t mode, line_kind_t kind, int32_t depth, const std::string& line_end,
                                  const std::string& text, std::string& out,
                                  const boost::shared_ptr<log_filter_t>& filter) const {
    if (text.find('\n') == std::string::npos) {
        // Empty text also takes this path and so still gives one line; the loop below would give
        // none.
        format_line(mode, 0, kind, depth, line_end, text, out, filter);  // one line: no copy
        return;
    }
    std::string line;
    size_t index = 0;
    size_t start = 0;
    // A final line break starts no further line: for "a\nb\n" `start` goes 0, 2, 4 and stops at
    // the size of 4.
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const size_t stop = end == std::string::npos ? text.size() : end;
        line.assign(text, start, stop - start);
        format_line(mode, index++, kind, depth, line_end, line, out, filter);
        // When no line break is left, `stop` is the text's size, so this steps past the end and
        // finishes the loop.
        start = stop + 1;
    }
}

void line_format_t::format_line(uint32_t mode, size_t index, line_kind_t kind, int32_t depth,
                                const std::string& line_end, const std::string& line, std::string& out,
                                const boost::shared_ptr<log_filter_t>& filter) const {
    timeval now{};
    // Mode 2 prints no time, so the clock is not read for it. The other modes read it once per
    // line, so the lines of one record may carry different times.
    const bool clock_read = mode == 2 || ::gettimeofday(&now, nullptr) == 0;
    format_line_at(mode, index, kind, depth, line_end, line, out, filter, clock_read ? &now : nullptr,
                   util::get_current_thread_id());
}

void line_format_t::format_line_at(uint32_t mode, size_t index, line_kind_t kind, int32_t depth,
                                   const std::string& line_end, const std::string& line, std::string& out,
                                   const boost::shared_ptr<log_filter_t>& filter, const timeval* now,
                                   uint64_t thread_id) const {
    // Values other than 0 and 2 all get the layout of mode 1.
    if (mode == 0) {
        write_timestamp(out, now);
        write_thread_id(out, thread_id);
        out += name_column_;
        write_tag(out, kind, index);
    } else {
        if (mode == 2) {
            write_kind_label(out, kind);
        } else {
            write_timestamp(out, now);
            write_short_thread_id(out, thread_id);
            write_kind_name(out, kind);
            write_kind_number(out, kind);
        }
        // These layouts have no tag on a record's first line; its further lines are marked all
        // the same, so that none of them reads as a record of its own.
        if (index != 0) {
            out += kContinuationTag;
        }
    }
    // Follows the tag, so the depth shifts only the text and the prefix columns stay aligned.
    write_indentation(out, depth);
    if (filter) {
        // The filter sees the line's text alone; time, name, tag and line end are not passed
        // through it.
        out += filter->filter(line);
    } else {
        out += line;
    }
    out += line_end;
}

void line_format_t::write_timestamp(std::string& out, const timeval* now) {
    if (now == nullptr) {
        out += "TIME ---";
        return;
    }
    const long microseconds = static_cast<long>(now->tv_usec);
    append_local_time(out, now->tv_sec, &microseconds);
}

void line_format_t::write_timestamp(std::string& out) {
    timeval now{};
    write_timestamp(out, ::gettimeofday(&now, nullptr) == 0 ? &now : nullptr);
}

void line_format_t::write_timestamp_seconds(std::string& out) {
    append_local_time(out, ::time(nullptr), nullptr);
}

void line_format_t::write_thread_id(std::string& out, uint64_t thread_id) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, thread_id);
    const size_t length = static_cast<size_t>(result.ptr - digits);
    out += '<';
    // Id 42 gives "<    42> "; an id of six or more digits is printed in full.
    if (length < 6) {
        out.append(6 - length, ' ');
    }
    out.append(digits, length);
    out += "> ";
}

void line_format_t::write_short_thread_id(std::string& out, uint64_t thread_id) {
    out += "   <";
    // Only the last two digits are kept, so 1234507 prints as "07" and different threads can show
    // the same number.
    append_padded(out, static_cast<unsigned long>(thread_id % 100), 2);
    out += "> ";
}

void line_format_t::write_kind_label(std::string& out, line_kind_t kind) {
    switch (kind) {
        case line_kind_t::verbose:
        case line_kind_t::info:
            out += "Info     ";
            break;
        case line_kind_t::warning:
            out += "Warning  ";
            break;
        case line_kind_t::error:
            out += "Error    ";
            break;
        // A kind outside the enumeration gets no label, so its text starts 9 characters further
        // left.
        default:
            break;
    }
}

void line_format_t::write_kind_name(std::string& out, line_kind_t kind) {
    out += kind == line_kind_t::warning ? "Warning " : kind == line_kind_t::error ? "  Error " : "   Info ";
}

void line_format_t::write_kind_number(std::string& out, line_kind_t kind) {
    const unsigned value = static_cast<unsigned>(kind);
    // Of the named kinds only verbose, which is 1, prints "(6)"; info, warning and error all print
    // "(3)".
    out += value == 0 ? "(5)    " : value == 1 ? "(6)    " : "(3)    ";
}

void line_format_t::write_tag(std::string& out, line_kind_t kind, size_t index) {
    // Tested before the kind, so the second line of an error gets the continuation tag and not
    // "ERR |".
    if (index != 0) {
        // Every kind: a text's line break, whoever chose the text, cannot start a line that
        // looks like a record the program wrote.
        out += kContinuationTag;
    } else if (kind == line_kind_t::warning) {
        out += "WARN|";
    } else if (kind == line_kind_t::error) {
        out += "ERR |";
    }
}

void line_format_t::write_indentation(std::string& out, int32_t depth) {
    // Checked before the cast, since a negative depth would turn into a huge unsigned count. Depth
    // 3 gives 6 blanks.
    if (depth > 0) {
        out.append(static_cast<size_t>(depth) * 2, ' ');
    }
}

}  // namespace format
}  // namespace logging
