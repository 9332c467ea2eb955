/*
 * Checks where text handed to the multiplexor ends up: at the registered redirectors or, for an
 * error with nobody registered, in the log. Two small redirectors stand at the receiving end, one
 * that keeps what it gets and one that throws. A log capture placed around the calls gives the
 * other half of the result, so the point at which it is created decides which log lines a test
 * sees.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/streams/cout_multiplexor.h"
#include "tests/support/log_capture.h"

namespace {

class recording_redirector_t : public io::IStdInOutRedirector {
public:
    void WriteMessage(const std::string& message) override { messages.push_back(message); }
    std::vector<std::string> messages;
};

// The text of this exception is what the warning shows in brackets after "Error:".
class failing_redirector_t : public io::IStdInOutRedirector {
public:
    void WriteMessage(const std::string&) override { throw std::runtime_error("pipe closed"); }
};

}  // namespace

TEST(CoutMultiplexor, ErrorWithoutRedirectorGoesToTheLogFramed) {
    io::CCoutMultiplexor multiplexor;
    test_support::log_capture_t capture;
    multiplexor.WriteError("x");
    EXPECT_EQ(capture.bodies(),
              "cli      | ERR |Redirectors are empty. Writing message to log:\n"
              "cli      | >>  |--err:\n"
              "cli      | >>  |x\n"
              "cli      | >>  |:err--\n"
              "cli      | >>  | ...end of message\n");
    // The capture keeps the error from above, so silence is checked against this snapshot and not
    // against an empty text.
    const std::string before = capture.text();
    multiplexor.Write("plain", false);
    multiplexor.Clear();  // empty: logs nothing
    EXPECT_EQ(capture.text(), before);
}

TEST(CoutMultiplexor, FailingRedirectorDoesNotStopTheOthers) {
    io::CCoutMultiplexor multiplexor;
    const auto failing = boost::make_shared<failing_redirector_t>();
    const auto recording = boost::make_shared<recording_redirector_t>();
    multiplexor.Register(failing);
    multiplexor.Register(recording);
    multiplexor.Register(recording);  // one record per redirector

    // Created after the registrations, whose own log lines would otherwise come first in the
    // expected text.
    test_support::log_capture_t capture;
    multiplexor.WriteError("x");
    // The frame arrives as one message with inner newlines and no final one, and the double
    // registration does not deliver it twice.
    EXPECT_EQ(recording->messages, std::vector<std::string>{"--err:\nx\n:err--"});
    EXPECT_EQ(capture.bodies(),
              "cli      | WARN|Cannot write message:\n"
              "cli      | >>  |--err:\n"
              "cli      | >>  |x\n"
              "cli      | >>  |:err--\n"
              "cli      | >>  |... over redirector. Error: [pipe closed]\n");
}

TEST(CoutMultiplexor, RegistrationIsLoggedAndUndone) {
    io::CCoutMultiplexor multiplexor;
    const auto recording = boost::make_shared<recording_redirector_t>();
    // The log names a redirector by its address, written as a decimal number.
    const std::string identity = std::to_string(reinterpret_cast<uintptr_t>(recording.get()));
    test_support::log_capture_t capture;
    multiplexor.Register(recording);
    multiplexor.Unregister(recording);
    multiplexor.Write("lost", false);
    multiplexor.Register(recording);
    // Clearing a filled collection logs one line, with no removal line for the redirector it
    // drops.
    multiplexor.Clear();
    multiplexor.Write("lost too", false);
    EXPECT_TRUE(recording->messages.empty());
    EXPECT_EQ(capture.bodies(), "cli      | Registering stdin/stdout redirector: '" + identity +
                                    "'.\n"
                                    "cli      | Removing stdin/stdout redirector: '" +
                                    identity +
                                    "'.\n"
                                    "cli      | Registering stdin/stdout redirector: '" +
                                    identity +
                                    "'.\n"
                                    "cli      | Clearing collection of cout multiplexors.\n");
}

TEST(CoutMultiplexor, NotificationsCarryTheirPrefixes) {
    io::CCoutMultiplexor multiplexor;
    {
        test_support::log_capture_t capture;
        multiplexor.WriteNotification("t", 2);  // nobody to take it: dropped silently
        multiplexor.WriteNamedNotification("n", "t");
        EXPECT_EQ(capture.text(), "");
    }
    const auto recording = boost::make_shared<recording_redirector_t>();
    multiplexor.Register(recording);
    // With 2 the text gets the --asyncNtf: prefix; with 1, and with 0 further down, it passes
    // bare.
    multiplexor.WriteNotification("t", 2);
    multiplexor.WriteNotification("t", 1);
    // Two prefixes nest: the name gives --named_wn:n:t, and --asyncNtf: goes in front of that.
    multiplexor.WriteNamedNotification("n", "t");
    EXPECT_EQ(recording->messages,
              (std::vector<std::string>{"--asyncNtf:t", "t", "--asyncNtf:--named_wn:n:t"}));
    EXPECT_EQ(io::CCoutMultiplexor::FormatNotification("t", 2), "--asyncNtf:t");
    EXPECT_EQ(io::CCoutMultiplexor::FormatNotification("t", 0), "t");
}
