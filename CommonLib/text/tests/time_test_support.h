// Helpers of the date and time tests: a time zone set for one scope, and the lines of the
// exception an operation raises (failure_lines.h).
//
// TZ is per process. ctest runs each test case as its own process; run directly, the cases
// of one executable run one after another on the main thread, and no other thread of the
// test process reads the time zone meanwhile, so setting it here is safe.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

#include "CommonLib/text/tests/failure_lines.h"

namespace test_support {

// Instants several of the date and time tests use.
constexpr time_t k20240305 = 1709622489;  // 2024-03-05 07:08:09 UTC
constexpr time_t kJuly2024 = 1720000000;  // 2024-07-03, summer in the north

class scoped_time_zone_t {
public:
    explicit scoped_time_zone_t(const char* zone) {
        const char* previous = std::getenv("TZ");
        had_previous_ = previous != nullptr;
        if (had_previous_) {
            previous_ = previous;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~scoped_time_zone_t() {
        if (had_previous_) {
            ::setenv("TZ", previous_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    scoped_time_zone_t(const scoped_time_zone_t&) = delete;
    scoped_time_zone_t& operator=(const scoped_time_zone_t&) = delete;

private:
    bool had_previous_ = false;
    std::string previous_;
};

}  // namespace test_support
