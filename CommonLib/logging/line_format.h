// logging::format::line_format_t: the layout of log lines. One object per section holds the
// section's name column; the log object (log.h) asks it to turn a record into lines.
//
// Mode 0, the layout every program uses, for the section "cli":
//
//   [14.03.2025 09:05:07.042] <140245678912256> cli      | Starting
//   [14.03.2025 09:05:07.042] <140245678912256> cli      | >>  |and its second line
//   [14.03.2025 09:05:07.042] <140245678912256> cli      | WARN|Starting
//   [14.03.2025 09:05:07.042] <140245678912256> cli      | ERR |a
//   [14.03.2025 09:05:07.042] <140245678912256> cli      | >>  |b
//
// local time with milliseconds (cut, not rounded), "<" thread id right-aligned in at least 6
// characters "> ", the name padded or cut to 9 characters and "| ", the tag of warnings
// ("WARN|") and errors ("ERR |") on their first line, ">>  |" on every further line of a record
// of any kind, two blanks per indentation level, the text (through the log's filter, when one is
// set) and the line end. Mode 1 and mode 2 are the two other layouts of format_line; they too
// mark a record's further lines with ">>  |", after their prefix. A record's first line is never
// marked, so a line that begins with the prefix and no ">>  |" is the start of a record the
// program wrote: a line break in a text, whoever chose the text, cannot make one.
//
// Formatting changes no state, so several threads may format through one object at once;
// set_name rewrites the name column in place and must not race with writes through it.
#pragma once

#include <cstdint>
#include <string>

#include <sys/time.h>

#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/line_kind.h"
#include "CommonLib/logging/log_filter.h"

namespace logging {
namespace format {

class line_format_t {
public:
    // The empty name: 9 blanks and "| ".
    line_format_t();
    explicit line_format_t(const std::string& name);

    // Rebuilds the name column from `name`.
    void set_name(const std::string& name);
    // The name resized to 9 characters, then "| ".
    const std::string& name_column() const { return name_column_; }
    // Width of the name part of the column.
    static constexpr size_t name_width() { return 9; }

    // Appends all lines of one record to `out`. The text is split at every "\n": "a\nb\n"
    // gives two lines, "\n\n" two empty lines, "" one empty line. Each line is format_line
    // with its index. Errors of the filter or of allocation propagate.
    void format_record(uint32_t mode, line_kind_t kind, int32_t depth, const std::string& line_end,
                       const std::string& text, std::string& out,
                       const boost::shared_ptr<log_filter_t>& filter) const;

    // Appends one complete line for the calling thread at the current wall-clock time.
    void format_line(uint32_t mode, size_t index, line_kind_t kind, int32_t depth,
                     const std::string& line_end, const std::string& line, std::string& out,
                     const boost::shared_ptr<log_filter_t>& filter) const;
    // The same at a given time (null: the clock could not be read, "TIME ---") and thread id.
    void format_line_at(uint32_t mode, size_t index, line_kind_t kind, int32_t depth,
                        const std::string& line_end, const std::string& line, std::string& out,
                        const boost::shared_ptr<log_filter_t>& filter, const timeval* now,
                        uint64_t thread_id) const;

    // The pieces of a line, each appended to `out`.
    //
    // "[dd.mm.yyyy hh:mm:ss.mmm] " in local time at `now` (milliseconds cut from the
    // microseconds); "TIME ---" (no blank after it) when `now` is null or the local time
    // cannot be computed.
    static void write_timestamp(std::string& out, const timeval* now);
    // The same for the current wall-clock time.
    static void write_timestamp(std::string& out);
    // "[dd.mm.yyyy hh:mm:ss] " for the current time; "TIME ---" on failure. No layout uses it.
    static void write_timestamp_seconds(std::string& out);
    // "<" + decimal id right-aligned in at least 6 characters + "> ".
    static void write_thread_id(std::string& out, uint64_t thread_id);
    // "   <" + id modulo 100 as two digits + "> ".
    static void write_short_thread_id(std::string& out, uint64_t thread_id);
    // 9 characters: "Info     " (verbose, info), "Warning  ", "Error    "; nothing otherwise.
    static void write_kind_label(std::string& out, line_kind_t kind);
    // Right-aligned in 7 characters: "Warning", "  Error", "   Info" (any other kind), then " ".
    static void write_kind_name(std::string& out, line_kind_t kind);
    // "(5)" for kind 0, "(6)" for kind 1, "(3)" otherwise, then four blanks.
    static void write_kind_number(std::string& out, line_kind_t kind);
    // Warnings "WARN|" and errors "ERR |" on line 0, nothing for the other kinds there; ">>  |"
    // on every further line, whatever the kind.
    static void write_tag(std::string& out, line_kind_t kind, size_t index);
    // Two blanks per level; nothing for 0 or below.
    static void write_indentation(std::string& out, int32_t depth);

private:
    std::string name_column_;
};

}  // namespace format
}  // namespace logging
