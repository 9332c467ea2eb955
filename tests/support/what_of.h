// The what() text of the standard exception a call throws, so that a test can compare the
// whole text in one assertion:
//
//   EXPECT_EQ(test_support::what_of([&] { pipe.Read(buffer, 10); }), "Invalid poll request");
//
// "<nothing thrown>" when the call returns; any other exception passes through.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace test_support {

inline std::string what_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

}  // namespace test_support
