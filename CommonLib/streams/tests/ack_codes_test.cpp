#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/already_exists_exc.h"
#include "CommonLib/errors/remote_exc.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/ack_codes.h"
#include "CommonLib/streams/binary_stream.h"
#include "CommonLib/streams/mem_stream.h"
#include "CommonLib/streams/tests/short_dev.h"
#include "CommonLib/text/process_basics.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using byte_array_t = cnt::array_t<char>;
using mem_stream_t = io::mem_stream_tt<byte_array_t>;
using test_support::short_dev_t;
using test_support::what_of;

std::string Written(const mem_stream_t& stream) {
    const auto buffer = stream.get_buffer();
    return std::string(buffer->begin(), buffer->end());
}

mem_stream_t Received(const std::string& bytes) {
    return mem_stream_t(boost::make_shared<byte_array_t>(bytes.begin(), bytes.end()));
}

// Records the waits instead of sleeping.
struct waits_t {
    std::vector<int32_t> seen;
    ack_sleep_t sleep() {
        return [this](int32_t ms) { seen.push_back(ms); };
    }
};

const std::string kAbc(
    "\x03\x00\x00\x00"
    "abc",
    7);

}  // namespace

TEST(AckSenders, WriteTheCodeTheErrorCodeAndTheMessage) {
    struct Case {
        const char* name;
        std::function<void(io::io_dev_redirector_t&, const ack_sleep_t&)> send;
        std::string bytes;
        std::vector<int32_t> waits;
    } cases[] = {
        {"positive",
         [](io::io_dev_redirector_t& s, const ack_sleep_t&) { SendPositiveAck(s); },
         std::string("\xFF\xFF\xFF\xFF", 4),
         {}},
        {"negative",
         [](io::io_dev_redirector_t& s, const ack_sleep_t&) { SendNegativeAck(s, "abc"); },
         std::string("\xFE\xFF\xFF\xFF", 4) + kAbc,
         {}},
        {"negative, empty",
         [](io::io_dev_redirector_t& s, const ack_sleep_t&) { SendNegativeAck(s, ""); },
         std::string("\xFE\xFF\xFF\xFF\x00\x00\x00\x00", 8),
         {}},
        {"negative and wait",
         [](io::io_dev_redirector_t& s, const ack_sleep_t& w) { SendNegativeAckAndWait(s, "abc", w); },
         std::string("\xFE\xFF\xFF\xFF", 4) + kAbc,
         {2000}},
        {"from exception",
         [](io::io_dev_redirector_t& s, const ack_sleep_t& w) { SendNegativeAckFromException(s, "abc", w); },
         std::string("\xFE\xFF\xFF\xFF", 4) + kAbc,
         {2000}},
        {"already exists",
         [](io::io_dev_redirector_t& s, const ack_sleep_t&) { SendAlreadyExistsAck(s, "abc"); },
         std::string("\xFD\xFF\xFF\xFF", 4) + kAbc,
         {}},
        {"with code",
         [](io::io_dev_redirector_t& s, const ack_sleep_t& w) { SendNegativeAckWithCode(s, "abc", 5, w); },
         std::string("\xFC\xFF\xFF\xFF\x05\x00\x00\x00", 8) + kAbc,
         {2000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mem_stream_t stream;
        waits_t waits;
        c.send(stream, waits.sleep());
        EXPECT_EQ(Written(stream), c.bytes);
        EXPECT_EQ(waits.seen, c.waits);
    }
}

TEST(AckSenders, BrokenStreamIsRethrownWithALineOrLoggedOnDmn) {
    const std::string short_write =
        "Failed to write value to the binary stream: written less bytes (2) than expected (4).";
    io::binary_stream_tt stream(boost::make_shared<short_dev_t>(2));
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { SendPositiveAck(stream); }),
              short_write + "\n--tr:Failed to send positive acknowledge.");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { SendNegativeAck(stream, "abc"); }),
              short_write + "\nFailed to send negative acknowledge.");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { SendAlreadyExistsAck(stream, "abc"); }),
              short_write + "\nFailed to send negative acknowledge.");

    waits_t waits;
    EXPECT_EQ(what_of([&] { SendNegativeAckAndWait(stream, "abc", waits.sleep()); }),
              short_write + "\nFailed to send negative acknowledge.");
    test_support::log_capture_t capture;
    SendNegativeAckWithCode(stream, "abc", 5, waits.sleep());
    SendNegativeAckFromException(stream, "abc", waits.sleep());
    EXPECT_TRUE(waits.seen.empty());
    const std::string logged =
        "dmn      | ERR |Failed to send negative acknowledge.\n"
        "dmn      | >>  |" +
        short_write + "\ndmn      | >>  |An exception was thrown from thread [" +
        std::to_string(util::get_current_thread_id()) + "].\n";
    EXPECT_EQ(capture.bodies(), logged + logged);
}

TEST(AckReceivers, PositiveAndNegativeCodes) {
    // Positive: every receiver says yes.
    mem_stream_t positive = Received(std::string("\xFF\xFF\xFF\xFF", 4));
    ReceiveAck(positive);
    EXPECT_EQ(positive.remaining(), 0u);

    mem_stream_t already = Received(std::string("\xFD\xFF\xFF\xFF", 4) + kAbc);
    EXPECT_EQ(what_of<exc::CAlreadyExistsExc>([&] { ReceiveAck(already); }), "File already exists: [abc]");

    mem_stream_t negative = Received(std::string("\xFE\xFF\xFF\xFF", 4) + kAbc);
    try {
        ReceiveAck(negative);
        FAIL() << "a negative acknowledge was accepted";
    } catch (const exc::CRemoteExc& e) {
        EXPECT_EQ(std::string(e.what()), "abc");
        EXPECT_EQ(e.get_code(), 0);
    }

    mem_stream_t with_code = Received(std::string("\xFC\xFF\xFF\xFF\x05\x00\x00\x00", 8) + kAbc);
    try {
        ReceiveAck(with_code);
        FAIL() << "a negative acknowledge was accepted";
    } catch (const exc::CRemoteExc& e) {
        EXPECT_EQ(std::string(e.what()), "abc");
        EXPECT_EQ(e.get_code(), 5);
    }
}

TEST(AckReceivers, TryAndTextFormsReportInsteadOfThrowing) {
    boost::shared_ptr<exc::exc_base_t> error;
    mem_stream_t positive = Received(std::string("\xFF\xFF\xFF\xFF", 4));
    EXPECT_TRUE(TryReceiveAck(positive, error));
    EXPECT_FALSE(error);

    mem_stream_t already = Received(std::string("\xFD\xFF\xFF\xFF", 4) + kAbc);
    EXPECT_FALSE(TryReceiveAck(already, error));
    ASSERT_TRUE(boost::dynamic_pointer_cast<exc::CAlreadyExistsExc>(error));
    EXPECT_EQ(std::string(error->what()), "File already exists: [abc]");

    mem_stream_t with_code = Received(std::string("\xFC\xFF\xFF\xFF\x05\x00\x00\x00", 8) + kAbc);
    EXPECT_FALSE(TryReceiveAck(with_code, error));
    const auto remote = boost::dynamic_pointer_cast<exc::CRemoteExc>(error);
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->get_code(), 5);

    std::string text;
    int32_t code = 0;
    mem_stream_t text_positive = Received(std::string("\xFF\xFF\xFF\xFF", 4));
    EXPECT_TRUE(ReceiveAckText(text_positive, text, code));
    mem_stream_t text_negative = Received(std::string("\xFE\xFF\xFF\xFF", 4) + kAbc);
    EXPECT_FALSE(ReceiveAckText(text_negative, text, code));
    EXPECT_EQ(text, "abc");
    mem_stream_t text_code = Received(std::string("\xFC\xFF\xFF\xFF\x07\x00\x00\x00", 8) + kAbc);
    EXPECT_FALSE(ReceiveAckText(text_code, text, code));
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(code, 7);
}

TEST(AckReceivers, UnknownCodeIsSignedExceptInTheTryForm) {
    const std::string unknown("\xFB\xFF\xFF\xFF", 4);
    mem_stream_t plain = Received(unknown);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { ReceiveAck(plain); }), "Unknown acknowledge code: [-5].");
    mem_stream_t tried = Received(unknown);
    boost::shared_ptr<exc::exc_base_t> error;
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { TryReceiveAck(tried, error); }),
              "Unknown acknowledge code: [4294967291].");
    mem_stream_t text_form = Received(unknown);
    std::string text;
    int32_t code = 0;
    EXPECT_FALSE(ReceiveAckText(text_form, text, code));
    EXPECT_EQ(text, "Unknown acknowledge code: [-5].");
}

TEST(AckReceivers, TruncatedAcknowledgeFailsWithTheShortReadText) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* text;
    } cases[] = {
        {"code cut after 2 bytes", std::string("\xFF\xFF", 2),
         "Failed to retrieve value from the binary stream: received less bytes (2) than expected (4)."},
        {"error code missing", std::string("\xFC\xFF\xFF\xFF\x05", 5),
         "Failed to retrieve value from the binary stream: received less bytes (1) than expected (4)."},
        {"message cut",
         std::string("\xFE\xFF\xFF\xFF\x03\x00\x00\x00"
                     "ab",
                     10),
         "Failed to retrieve string from the IO device: received less bytes (2) than expected (3)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mem_stream_t stream = Received(c.bytes);
        EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { ReceiveAck(stream); }), c.text);
    }
}
