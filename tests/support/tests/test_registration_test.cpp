// What kavor_add_tests (cmake/KavorTesting.cmake) gives every test it registers: this executable is
// registered with two environment variables, and each test must see both.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "<unset>";
}

TEST(TestRegistration, EveryEnvironmentEntryReachesTheTest) {
    EXPECT_EQ(variable("KAVOR_REGISTRATION_FIRST"), "1");
    EXPECT_EQ(variable("KAVOR_REGISTRATION_SECOND"), "two words");
}

}  // namespace
