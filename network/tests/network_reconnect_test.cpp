#include <future>
#include <string>

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include "CommonLib/errors/range_cast.h"
#include "CommonLib/streams/array.h"
#include "CommonLib/streams/mem_stream.h"
#include "network/network_reconnect_ctx.h"
#include "network/network_reconnect_global_state.h"
#include "network/network_reconnect_options.h"
#include "tests/support/blocked_thread.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using io::CNetworkReconnectGlobalState;
using io::CNetworkReconnectOptions;
using test_support::what_of;

std::string hex_of(const cnt::array_t<char>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const char byte : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += digits[(static_cast<unsigned char>(byte) >> 4) & 0xF];
        text += digits[static_cast<unsigned char>(byte) & 0xF];
    }
    return text;
}

std::string serialized(CNetworkReconnectOptions& options) {
    io::mem_stream_tt<cnt::array_t<char>> out;
    options.Serialize(out);
    return hex_of(*out.get_buffer());
}

boost::shared_ptr<CNetworkReconnectOptions> from_bytes(const std::string& bytes, uint64_t* left = nullptr) {
    io::mem_stream_tt<cnt::array_t<char>> in(
        boost::make_shared<cnt::array_t<char>>(bytes.begin(), bytes.end()));
    auto options = CNetworkReconnectOptions::Deserialize(in);
    if (left != nullptr) {
        *left = in.remaining();
    }
    return options;
}

TEST(ReconnectOptions, FrameIs24BytesEnabledAnd8DisabledAndReadsBackEqual) {
    CNetworkReconnectOptions options;
    EXPECT_EQ(serialized(options), "72 65 63 6F 00 00 00 00");
    EXPECT_EQ(options.ToString(), "[disabled]");

    options.Enable(5000, 1800000);
    EXPECT_EQ(serialized(options), "72 65 63 6F 01 00 00 00 88 13 00 00 00 00 00 00 40 77 1B 00 00 00 00 00");
    EXPECT_EQ(options.ToString(), "[enabled: timeout 1800000, interval 5000]");

    auto copy = CNetworkReconnectOptions::Clone(boost::make_shared<CNetworkReconnectOptions>());
    EXPECT_FALSE(copy->IsEnabled());
    auto enabled = boost::make_shared<CNetworkReconnectOptions>();
    enabled->Enable(7, 9);
    copy = CNetworkReconnectOptions::Clone(enabled);
    EXPECT_TRUE(copy->IsEnabled());
    EXPECT_EQ(copy->GetAttemptIntervalMs(), 7u);
    EXPECT_EQ(copy->GetOverallTimeoutMs(), 9u);
}

TEST(ReconnectOptions, ReaderTakesAnyNonZeroEnabledAndRefusesAnotherMagic) {
    const std::string magic("reco", 4);
    const std::string values("\x10\x27\x00\x00\x00\x00\x00\x00\x20\x4E\x00\x00\x00\x00\x00\x00", 16);
    auto two = from_bytes(magic + std::string("\x02\x00\x00\x00", 4) + values);
    EXPECT_TRUE(two->IsEnabled());
    EXPECT_EQ(two->GetAttemptIntervalMs(), 10000u);
    EXPECT_EQ(two->GetOverallTimeoutMs(), 20000u);

    uint64_t left = 0;
    auto disabled = from_bytes(magic + std::string(4, '\0') + "rest", &left);
    EXPECT_FALSE(disabled->IsEnabled());
    EXPECT_EQ(disabled->GetAttemptIntervalMs(), 5000u);
    EXPECT_EQ(disabled->GetOverallTimeoutMs(), 1800000u);
    EXPECT_EQ(left, 4u);

    EXPECT_EQ(what_of([&] { from_bytes(std::string("ocer", 4) + std::string(4, '\0')); }),
              "Invalid reconnect options.");
    EXPECT_EQ(what_of([&] { from_bytes(magic + std::string("\x01\x00\x00\x00\x10", 5)); }),
              "Failed to retrieve value from the binary stream: received less bytes (1) than expected (8).");
}

TEST(ReconnectOptions, LogsItsValues) {
    test_support::log_capture_t capture;
    logging::log_section_t section("opt");
    CNetworkReconnectOptions options;
    options.LogTo(section);
    options.Enable(5000, 1800000);
    options.LogTo(section);
    EXPECT_EQ(capture.bodies(),
              "opt      | Reconnects: disabled.\n"
              "opt      | Reconnects: enabled.\n"
              "opt      | Overall reconnect timeout [ms]: 1800000.\n"
              "opt      | Single attempt interval [ms]: 5000.\n");
}

TEST(ReconnectGlobalState, UnrestrictedAdmitsEveryReconnectAtOnceEvenWhenStopped) {
    CNetworkReconnectGlobalState state;
    EXPECT_TRUE(state.WaitFor(600000));
    state.GetStopEvent()->Signal();
    EXPECT_TRUE(state.WaitFor(600000));
}

TEST(ReconnectGlobalState, RestrictedWaitsForAnActivationHandle) {
    test_support::log_capture_t capture;
    CNetworkReconnectGlobalState state;
    state.RestrictReconnects();
    EXPECT_FALSE(state.WaitFor(200));

    std::promise<pid_t> tid;
    auto waited = std::async(std::launch::async, [&] {
        tid.set_value(test_support::current_tid());
        // A wait this long cannot end by its time-out.
        return state.WaitFor(600000);
    });
    ASSERT_TRUE(test_support::wait_until_in_futex(tid.get_future().get()));
    auto handle = state.CreateActivationHandle();
    EXPECT_TRUE(waited.get());
    EXPECT_TRUE(state.WaitFor(0));

    auto second = state.CreateActivationHandle();
    handle->Dispose();
    handle->Dispose();
    EXPECT_TRUE(state.WaitFor(0)) << "one activation is left";
    second.reset();
    EXPECT_FALSE(state.WaitFor(0));
    EXPECT_EQ(capture.bodies(),
              "         | Remote agent reconnection policy is active.\n"
              "         | Remote agent reconnection policy is active.\n"
              "         | WARN|Network reconnects are temporarily disabled.\n");
}

TEST(ReconnectGlobalState, StopEventFailsRestrictedWaitsAndThrowIfFailed) {
    CNetworkReconnectGlobalState state;
    state.ThrowIfFailed();
    state.RestrictReconnects();
    state.GetStopEvent()->Signal();
    EXPECT_EQ(what_of([&] { state.WaitFor(600000); }), "Network reconnection is disabled.");
    EXPECT_EQ(what_of([&] { state.ThrowIfFailed(); }),
              "Network reconnection is disabled.\n--tr:Global network reconnection state is set to failed.");
    // Still failed: the failure is permanent.
    EXPECT_EQ(what_of([&] { state.ThrowIfFailed(); }),
              "Network reconnection is disabled.\n--tr:Global network reconnection state is set to failed.");
}

TEST(ReconnectContext, WaitsTheAttemptIntervalOnTheGlobalStateAndComesDisabledByDefault) {
    auto context = io::CreateDisabledReconnectCtx();
    EXPECT_FALSE(context->GetOptions()->IsEnabled());
    EXPECT_EQ(context->GetStopEvent()->GetMessage(), "Network reconnection is disabled.");
    EXPECT_TRUE(context->WaitAttemptInterval());
    context->ThrowIfFailed();

    context->GetOptions()->Enable(4294967296ull, 1);
    const std::string what = what_of([&] { context->WaitAttemptInterval(); });
    EXPECT_EQ(what.substr(0, what.find('\n')), "Unable to cast value from [m] to [j]. Value: [4294967296]");
}

}  // namespace
