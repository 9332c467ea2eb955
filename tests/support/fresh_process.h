// Runs a test's body in a new run of the test program, for tests of process-wide state that is
// set once ("first call wins" singletons, per-thread counters kept until the thread's next call):
// earlier tests in the same process would otherwise have set it already.
//
//   TEST(ConfiguredRepositoryList, KeepsTheFirstListItIsGiven) {
//       test_support::in_fresh_process([] { ... EXPECT_...; });
//   }
//
// gtest's "threadsafe" death-test style starts the program again with this test alone. That run
// writes the body's failures to its standard error, which this test then shows, and exits 1.
#pragma once

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace test_support {

template <typename Body>
void in_fresh_process(Body body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [&body] {
        ::testing::TestPartResultArray results;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
            body();
        }
        bool failed = false;
        for (int i = 0; i < results.size(); ++i) {
            const ::testing::TestPartResult& result = results.GetTestPartResult(i);
            if (result.failed()) {
                failed = true;
                std::fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "?",
                             result.line_number(), result.message());
            }
        }
        std::exit(failed ? 1 : 0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "")
        << "the body failed in its own run of the test program";
}

}  // namespace test_support
