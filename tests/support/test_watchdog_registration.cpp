// Links the test watchdog (test_watchdog.h) into a test executable: each test is watched from its
// start to its end. An object of its own, so that the linker keeps the registration.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_watchdog.h"

namespace {

class watchdog_listener_t : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo& info) override {
        test_support::test_watchdog_detail::arm(std::string(info.test_suite_name()) + "." + info.name());
    }
    void OnTestEnd(const ::testing::TestInfo&) override { test_support::test_watchdog_detail::disarm(); }
};

const bool kWatchdogRegistered = [] {
    if (test_support::test_watchdog_detail::start_from_environment()) {
        ::testing::UnitTest::GetInstance()->listeners().Append(new watchdog_listener_t);
    }
    return true;
}();

}  // namespace
