// The text of the exception that a piece of code raises, so that a test compares it whole, trace
// lines included:
//
//   EXPECT_EQ(test_support::FailureText([&] { reader.ReadBool(); }),
//             "Out of the buffer, ...\n--tr:Failed to extract boolean value from buffer.");
//   EXPECT_EQ(test_support::FailureText<exc::runtime_exc_t>([&] { ... }), "...");
//
// "<no exception>" when the code returns normally. An exception that is not an E passes on to the
// test, which then fails with it.
#pragma once

#include <exception>
#include <string>

namespace test_support {

template <typename E = std::exception, typename F>
std::string FailureText(F&& code) {
    try {
        code();
    } catch (const E& e) {
        return e.what();
    }
    return "<no exception>";
}

}  // namespace test_support
