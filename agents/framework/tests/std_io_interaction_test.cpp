#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/threads/completion_port.h"
#include "agents/framework/std_io_interaction.h"
#include "tests/support/what_of.h"

namespace zfssupport {
namespace zfsmtl {
namespace interaction {
namespace {

// The loop takes over descriptors 0 and 1, so it runs in a child process of its own.
TEST(RunStdIoInteractionDeathTest, RunsOncePerProcessAndNeedsADispatcher) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            const auto port = boost::make_shared<synch::completion_port_t>();
            const std::string first =
                test_support::what_of([&] { RunStdIoInteraction(nullptr, nullptr, port); });
            const std::string second =
                test_support::what_of([&] { RunStdIoInteraction(nullptr, nullptr, port); });
            std::cerr << first << "|" << second << std::endl;
            std::exit(first == "StdIoInteraction: MTL command dispatcher is not assigned." &&
                              second == "StdIoInteraction has already been run."
                          ? 0
                          : 1);
        },
        ::testing::ExitedWithCode(0), "has already been run");
}

}  // namespace
}  // namespace interaction
}  // namespace zfsmtl
}  // namespace zfssupport
