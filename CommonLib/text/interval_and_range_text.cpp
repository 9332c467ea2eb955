#include "CommonLib/text/interval_and_range_text.h"

#include <algorithm>
#include <deque>

#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/text/number_text.h"

namespace util {

namespace {

struct unit_step_t {
    uint64_t divisor;
    const char* name;
};

const std::vector<unit_step_t>& unit_steps() {
    static const std::vector<unit_step_t> steps = {
        {1000, "second(s)"}, {60, "minute(s)"}, {60, "hour(s)"}, {24, "day(s)"}};
    return steps;
}

}  // namespace

std::string format_interval(uint64_t milliseconds) {
    // Front = the largest unit so far.
    std::deque<uint64_t> values{milliseconds};
    std::deque<const char*> names{"msec"};
    for (const unit_step_t& step : unit_steps()) {
        if (values.front() <= step.divisor) {
            break;
        }
        const uint64_t value = values.front();
        values.front() = value % step.divisor;
        values.push_front(value / step.divisor);
        names.push_front(step.name);
    }
    std::string text = format_positional("%1 %2", to_string<uint64_t>(values[0]), names[0]);
    if (values.size() > 1 && values[1] != 0) {
        text = format_positional("%1 and %2 %3", text, to_string<uint64_t>(values[1]), names[1]);
    }
    return text;
}

std::string format_ranges(const std::vector<uint64_t>& values) {
    if (values.empty()) {
        return std::string();
    }
    std::vector<uint64_t> sorted(values);
    std::sort(sorted.begin(), sorted.end());
    std::string text = to_string<uint64_t>(sorted[0]);
    uint64_t run_start = sorted[0];
    for (size_t i = 1; i < sorted.size(); ++i) {
        const uint64_t previous = sorted[i - 1];
        const uint64_t value = sorted[i];
        if (previous != UINT64_MAX && value == previous + 1) {
            continue;
        }
        if (previous != run_start) {
            text += "-" + to_string<uint64_t>(previous);
        }
        text += ", " + to_string<uint64_t>(value);
        run_start = value;
    }
    if (sorted.back() != run_start) {
        text += "-" + to_string<uint64_t>(sorted.back());
    }
    return text;
}

}  // namespace util
