// The server-side and stream exceptions with their blob payloads, the session log severities and
// the narrowing of wait times.
#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/runtime_exc_with_stack.h"
#include "plugin/client/hqs_exceptions.h"
#include "plugin/client/session_log_severity.h"
#include "tests/support/what_of.h"

namespace {

using plug_common::exceptions::CHqsSideExc;
using plug_common::exceptions::CHqsStreamExc;
using test_support::what_of;

std::string payload_bytes(const exc::exception_payload_t& payload) {
    return payload ? std::string(payload->begin(), payload->end()) : std::string("<none>");
}

exc::exception_payload_t payload_of(const std::string& bytes) {
    auto payload = boost::make_shared<cnt::array_t<char>>();
    payload->resize(bytes.size());
    std::copy(bytes.begin(), bytes.end(), payload->begin());
    return payload;
}

TEST(HqsExceptions, CarryTheirTextThroughClonesAndPayloads) {
    const CHqsSideExc side("Access denied");  // 13 bytes
    EXPECT_EQ(std::string(side.what()), "Access denied");
    EXPECT_EQ(side.clone()->plain_text(), "Access denied");
    EXPECT_EQ(what_of<CHqsSideExc>([&] { side.clone()->raise(); }), "Access denied");

    const CHqsSideExc::CSerializer side_serializer;
    const CHqsStreamExc::CSerializer stream_serializer;
    EXPECT_EQ(payload_bytes(side_serializer.serialize(side)), std::string("\x0d\x00\x00\x00"
                                                                          "Access denied",
                                                                          17));
    EXPECT_EQ(payload_bytes(stream_serializer.serialize(CHqsStreamExc(""))), std::string(4, '\0'));
    // Each serializer refuses the other's class.
    EXPECT_FALSE(side_serializer.serialize(CHqsStreamExc("x")));
    EXPECT_FALSE(stream_serializer.serialize(side));
    EXPECT_FALSE(side_serializer.serialize(exc::runtime_exc_t("x")));

    EXPECT_EQ(what_of<CHqsSideExc>([&] { side_serializer.rethrow(side_serializer.serialize(side)); }),
              "Access denied");
    EXPECT_EQ(what_of<CHqsStreamExc>(
                  [&] { stream_serializer.rethrow(payload_of(std::string("\x02\x00\x00\x00ok", 6))); }),
              "ok");
}

TEST(HqsExceptions, APayloadEndingInsideItsTextRaisesTheReadersError) {
    const CHqsSideExc::CSerializer serializer;
    const std::string message = what_of<exc::runtime_exc_t>([&] {
        serializer.rethrow(
            payload_of(std::string("\x05\x00\x00\x00"
                                   "ab",
                                   6)));
    });
    EXPECT_NE(message.find("received less bytes"), std::string::npos) << message;
}

TEST(SessionLogSeverity, ConvertsItsFourValuesBothWays) {
    using plug_common::ESessionLogSeverity;
    EXPECT_EQ(plug_common::SessionLogSeverityToString(ESessionLogSeverity::Error), "error");
    EXPECT_EQ(plug_common::SessionLogSeverityToString(ESessionLogSeverity::Processing), "processing");
    EXPECT_EQ(plug_common::SessionLogSeverityFromString("warn"), ESessionLogSeverity::Warn);
    for (int bad : {0, 5}) {
        EXPECT_EQ(what_of<exc::runtime_exc_t>([&] {
                      plug_common::SessionLogSeverityToString(static_cast<ESessionLogSeverity>(bad));
                  }),
                  "Invalid severity value.");
    }
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { plug_common::SessionLogSeverityFromString("Warn"); }),
              "Invalid severity value string [Warn].");
}

TEST(NarrowToInt32, KeepsSignExtendedValuesAndRefusesOthers) {
    EXPECT_EQ(plug_common::NarrowToInt32(3000), 3000);
    EXPECT_EQ(plug_common::NarrowToInt32(2147483647), 2147483647);
    EXPECT_EQ(plug_common::NarrowToInt32(~uint64_t{0}), -1);
    const std::string message =
        what_of<exc::CRuntimeExcWithStack>([] { plug_common::NarrowToInt32(2147483648u); });
    EXPECT_EQ(message.substr(0, message.find('\n')),
              "Unable to cast value from [m] to [i]. Value: [2147483648]");
}

}  // namespace
