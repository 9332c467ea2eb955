/*
 * Turns the text that the zfs and zpool tools print into values, and turns exact numbers back into
 * the short forms people read. Text is cut into lines and tab fields first, and the number and
 * source parsers work on single fields from there. Two styles of failure are kept apart: a whole
 * row or table with an unknown shape throws tool_error_t, while a single number that cannot be
 * read or rendered gives false and leaves the output argument as it was. Nothing here runs a tool
 * or keeps state between calls.
 */
#include "platform/zfs/tool_output.h"

#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "agents/zfs/libzfs_api.h"
#include "platform/zfs/property_table.h"
#include "platform/zfs/tool_runner.h"

namespace zfsstandin {
namespace {

// Quotes the offending line in brackets, so stray blanks at its ends show in the message. It never
// returns, which lets the parsers below go on without a check after calling it.
[[noreturn]] void unexpected(const std::string& what, std::string_view line) {
    throw tool_error_t(EZFS_UNKNOWN, "unexpected " + what + " line: [" + std::string(line) + "]");
}

std::string trim_right(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) {
        --end;
    }
    return std::string(text.substr(0, end));
}

bool is_blank(std::string_view text) {
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

// Empty lines are dropped and a last line without a newline still counts: "a\n\nb" gives "a" and
// "b". Callers that need blank lines as separators cannot use this; parse_pool_status splits by
// itself for that reason.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            lines.emplace_back(text, start, end - start);
        }
        start = end + 1;
    }
    return lines;
}

// Unlike split_lines, this keeps empty fields, so positions stay meaningful: "a\t\tb" gives three
// fields, and an empty line gives one empty field.
std::vector<std::string> split_tabs(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            fields.emplace_back(line.substr(start));
            return fields;
        }
        fields.emplace_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

std::vector<property_row_t> parse_property_rows(const std::string& text) {
    std::vector<property_row_t> rows;
    for (const auto& line : split_lines(text)) {
        // The first two tabs and the last one bound the fields, so a value may itself contain
        // tabs: "ds\tp\tx\ty\tlocal" has the value "x\ty". Fewer than three tabs leaves last at or
        // before second, and the row is refused.
        const std::size_t first = line.find('\t');
        const std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        const std::size_t last = line.rfind('\t');
        if (second == std::string::npos || last <= second) {
            unexpected("zfs get", line);
        }
        property_row_t row;
        row.name = line.substr(0, first);
        row.property = line.substr(first + 1, second - first - 1);
        row.value = line.substr(second + 1, last - second - 1);
        row.source = line.substr(last + 1);
        rows.push_back(std::move(row));
    }
    return rows;
}

// `from` may be null and is written only for an inherited source, where "inherited from tank"
// yields "tank". Any text not listed here, "-" included, counts as no source.
int parse_property_source(const std::string& source, std::string* from) {
    static const std::string inherited = "inherited from ";
    if (source.compare(0, inherited.size(), inherited) == 0) {
        if (from != nullptr) {
            *from = source.substr(inherited.size());
        }
        return ZPROP_SRC_INHERITED;
    }
    if (source == "default") {
        return ZPROP_SRC_DEFAULT;
    }
    if (source == "local") {
        return ZPROP_SRC_LOCAL;
    }
    if (source == "temporary") {
        return ZPROP_SRC_TEMPORARY;
    }
    if (source == "received") {
        return ZPROP_SRC_RECEIVED;
    }
    return ZPROP_SRC_NONE;
}

bool parse_unsigned(std::string_view text, uint64_t* value) {
    // The largest 64-bit value has 20 digits, so anything longer is refused, even if it only has
    // leading zeros.
    if (text.empty() || text.size() > 20) {
        return false;
    }
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, because unsigned overflow would wrap silently. With v at
        // 1844674407370955161 a next digit of 5 still fits exactly, and a 6 is refused.
        if (v > (UINT64_MAX - digit) / 10) {
            return false;
        }
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

// Keeps the text to five characters by giving up decimals as the number grows: 1536 becomes
// "1.50K" and 10752 becomes "10.5K".
std::string format_size(uint64_t bytes) {
    if (bytes < 1024) {
        return std::to_string(bytes);
    }
    int index = 0;
    uint64_t whole = bytes;
    while (whole >= 1024) {
        whole /= 1024;
        ++index;
    }
    // The index ends at 6, since a 64-bit count is below 16 times 2^60; the shift below therefore
    // stays within 64 bits.
    const char unit = "BKMGTPE"[index];
    const uint64_t scale = uint64_t{1} << (10 * index);
    // Exact multiples of the unit carry no decimals: 2048 is "2K", not "2.00K".
    if ((bytes & (scale - 1)) == 0) {
        return std::to_string(whole) + unit;
    }
    char text[32];
    for (int decimals = 2; decimals >= 0; --decimals) {
        const int length = std::snprintf(text, sizeof text, "%.*f%c", decimals,
                                         static_cast<double>(bytes) / static_cast<double>(scale), unit);
        if (length <= 5) {
            break;
        }
    }
    return text;
}

namespace {

// "Thu Dec 17 14:13 2026": day and hour padded with a blank, English names whatever the locale.
std::string format_local_time(uint64_t seconds) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t when = static_cast<time_t>(seconds);
    struct tm local {};
    // A time that the C library cannot convert is shown as its raw seconds.
    if (::localtime_r(&when, &local) == nullptr) {
        return std::to_string(seconds);
    }
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %2d %2d:%02d %d", days[local.tm_wday % 7],
                  months[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_year + 1900);
    return text;
}

}  // namespace

// Gives the display form of an exact value, or false when that form is not known here; `formatted`
// is then untouched, so callers must check the result.
bool format_property_value(const std::string& property, const std::string& literal, std::string* formatted) {
    uint64_t number = 0;
    // A literal that is not a plain number, such as a word, passes through unchanged whatever the
    // property is.
    if (!parse_unsigned(literal, &number)) {
        *formatted = literal;
        return true;
    }
    switch (dataset_property_format(property)) {
        case property_format_t::kText:
            *formatted = literal;
            return true;
        case property_format_t::kSize:
            *formatted = format_size(number);
            return true;
        case property_format_t::kSizeOrNone:
            *formatted = number == 0 ? "none" : format_size(number);
            return true;
        case property_format_t::kDate:
            *formatted = format_local_time(number);
            return true;
        case property_format_t::kNumber:
            if (number < 1024) {
                *formatted = literal;
                return true;
            }
            return false;
    }
    return false;
}

// Reads back what format_size writes, as far as rounding allows: "1.50K" gives 1536, though other
// nearby sizes print the same.
bool parse_rounded_size(std::string_view text, uint64_t* bytes) {
    if (text.empty()) {
        return false;
    }
    static const std::string_view suffixes = "BKMGTPE";
    int shift = 0;
    std::string_view number = text;
    const std::size_t s = suffixes.find(text.back());
    if (s != std::string_view::npos) {
        shift = static_cast<int>(s) * 10;
        number.remove_suffix(1);
    }
    // Only digits and one inner point get through, because strtod would also take signs, exponents
    // and "inf". A lone suffix such as "K" fails here as empty.
    if (number.empty() || number.find_first_not_of("0123456789.") != std::string_view::npos ||
        number.find('.') != number.rfind('.') || number.front() == '.' || number.back() == '.') {
        return false;
    }
    // Plain byte counts stay in integers, since a double cannot hold every whole number above
    // 2^53.
    if (number.find('.') == std::string_view::npos && shift == 0) {
        return parse_unsigned(number, bytes);
    }
    const double value = std::strtod(std::string(number).c_str(), nullptr);
    const double scaled = std::ldexp(value, shift);
    // The constant becomes 2^64 as a double, so "16E" is refused here; converting it to uint64_t
    // would be undefined.
    if (!(scaled >= 0) || scaled >= 18446744073709551615.0) {
        return false;
    }
    // Rounded as a double: llround's signed result cannot hold sizes from 8 EiB up. Doubles that
    // large are whole numbers, so the rounded value stays below 2^64.
    *bytes = static_cast<uint64_t>(std::round(scaled));
    return true;
}

// Reads the device table as a tree per section. Only names and nesting are kept; the state and
// counter columns serve to tell devices from section headings.
pool_layout_t parse_pool_status(const std::string& text) {
    pool_layout_t layout;
    // Blank lines are kept here because one marks the end of the device table.
    const auto lines = [&text] {
        std::vector<std::string> all;
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                end = text.size();
            }
            all.emplace_back(text, start, end - start);
            start = end + 1;
        }
        return all;
    }();
    std::size_t i = 0;
    while (i < lines.size() && lines[i].find("config:") == std::string::npos) {
        ++i;
    }
    while (i < lines.size() && (lines[i].find("config:") != std::string::npos || is_blank(lines[i]))) {
        ++i;
    }
    if (i >= lines.size()) {
        throw tool_error_t(EZFS_UNKNOWN, "zpool status shows no device configuration");
    }
    const std::string& header = lines[i];
    // The header fixes the columns for all rows: whatever stands before NAME must open each row
    // too, and a name ends where STATE begins.
    const std::size_t name_column = header.find("NAME");
    const std::size_t state_column = header.find("STATE");
    if (name_column == std::string::npos || state_column == std::string::npos ||
        state_column <= name_column) {
        unexpected("zpool status header", header);
    }
    ++i;

    // Nodes are placed by their indentation (two blanks a level); `path` holds the open nodes.
    std::vector<vdev_node_t>* section = nullptr;
    std::vector<vdev_node_t*> path;
    bool pool_seen = false;
    for (; i < lines.size() && !is_blank(lines[i]); ++i) {
        const std::string& line = lines[i];
        if (line.size() <= name_column || line.compare(0, name_column, header, 0, name_column) != 0) {
            unexpected("zpool status device", line);
        }
        std::size_t indent = 0;
        while (name_column + indent < line.size() && line[name_column + indent] == ' ') {
            ++indent;
        }
        if (indent % 2 != 0) {
            unexpected("zpool status device", line);
        }
        const std::size_t depth = indent / 2;
        const std::size_t name_start = name_column + indent;
        std::string name;
        if (name_start < state_column) {
            name = trim_right(std::string_view(line).substr(name_start, state_column - name_start));
        } else {
            name = trim_right(std::string_view(line).substr(name_start));
        }
        const bool has_columns =
            line.size() > state_column && !is_blank(std::string_view(line).substr(state_column));
        // The first unindented row is the pool, whatever its name. Later ones must be section
        // headings, which have nothing from the STATE column on. Clearing the path makes the next
        // indented row a top-level device of the new section.
        if (depth == 0) {
            path.clear();
            if (!pool_seen) {
                layout.pool = name;
                pool_seen = true;
                section = &layout.data;
            } else if (!has_columns && name == "logs") {
                section = &layout.logs;
            } else if (!has_columns && name == "cache") {
                section = &layout.cache;
            } else if (!has_columns && name == "spares") {
                section = &layout.spares;
            } else {
                unexpected("zpool status section", line);
            }
            continue;
        }
        // A row may go at most one level deeper than the one before it, and no device may come
        // before the pool row.
        if (section == nullptr || depth > path.size() + 1) {
            unexpected("zpool status device", line);
        }
        // Closes the nodes at this depth and deeper before adding a sibling. This must come before
        // the push_back, which may move the siblings and leave pointers to them dangling; the
        // ancestors still in `path` do not move. After a mirror at depth 1 and its disk at depth
        // 2, a second disk keeps only the mirror open and joins its children.
        path.resize(depth - 1);
        std::vector<vdev_node_t>& siblings = path.empty() ? *section : path.back()->children;
        siblings.push_back(vdev_node_t{name, {}});
        path.push_back(&siblings.back());
    }
    if (!pool_seen) {
        throw tool_error_t(EZFS_UNKNOWN, "zpool status shows no pool");
    }
    return layout;
}

}  // namespace zfsstandin
