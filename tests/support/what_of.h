// The what() text of the exception a call throws, so that a test can compare the whole text in
// one assertion:
//
//   EXPECT_EQ(test_support::what_of([&] { pipe.Read(buffer, 10); }), "Invalid poll request");
//   EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { reader.ReadBool(); }), "...");
//
// "<nothing thrown>" when the call returns. E is the class the exception must be of (any standard
// exception unless named); an exception of another class passes through, failing the test.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace test_support {

template <typename E = std::exception>
std::string what_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const E& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

}  // namespace test_support
