// Helpers of the date and time tests: a time zone set for one scope, and the lines of the
// exception an operation raises.
//
// TZ is per process. ctest runs each test case as its own process; run directly, the cases
// of one executable run one after another on the main thread, and no other thread of the
// test process reads the time zone meanwhile, so setting it here is safe.
#pragma once

#include <cstdlib>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/errors/exc_base.h"

namespace time_test {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        const char* previous = std::getenv("TZ");
        had_previous_ = previous != nullptr;
        if (had_previous_) {
            previous_ = previous;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (had_previous_) {
            ::setenv("TZ", previous_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool had_previous_ = false;
    std::string previous_;
};

// The lines of the E that `operation` throws; a failure of the test when it throws nothing or
// something else.
template <typename E = exc::exc_base_t, typename F>
std::vector<exc::exc_base_t::line_t> FailureLines(F operation) {
    try {
        operation();
        ADD_FAILURE() << "no exception";
    } catch (const E& e) {
        return e.lines();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected exception: " << e.what();
    }
    return {};
}

// The first line's text of what `operation` throws.
template <typename E = exc::exc_base_t, typename F>
std::string FirstLine(F operation) {
    const std::vector<exc::exc_base_t::line_t> lines = FailureLines<E>(operation);
    return lines.empty() ? std::string() : lines.front().text;
}

}  // namespace time_test
