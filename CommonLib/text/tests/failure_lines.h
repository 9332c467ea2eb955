// The lines of the exception an operation raises, for the tests that assert fixed failure
// texts: a failure of the test when the operation raises nothing or another class.
//
//   EXPECT_EQ(test_support::first_line<exc::CRuntimeExcWithStack>([] { range_cast<int>(1ul << 40); }),
//             "Unable to cast value from [m] to [i]. Value: [1099511627776]");
#pragma once

#include <exception>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/errors/exc_base.h"

namespace test_support {

// The lines of the E that `operation` throws; a failure of the test when it throws nothing or
// something else.
template <typename E = exc::exc_base_t, typename F>
std::vector<exc::exc_base_t::line_t> failure_lines(F operation) {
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
std::string first_line(F operation) {
    const std::vector<exc::exc_base_t::line_t> lines = failure_lines<E>(operation);
    return lines.empty() ? std::string() : lines.front().text;
}

}  // namespace test_support
