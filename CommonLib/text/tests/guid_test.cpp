#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/runtime_exc_with_stack.h"
#include "CommonLib/text/guid.h"
#include "CommonLib/text/hex_text.h"
#include "CommonLib/text/tests/failure_lines.h"
#include "tests/support/log_capture.h"

namespace {

const std::string kExample = "{a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6}";
const unsigned char kInternal[16] = {0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6, 0xa7, 0xb8,
                                     0xc9, 0xd0, 0xe1, 0xf2, 0xa3, 0xb4, 0xc5, 0xd6};
const unsigned char kExchange[16] = {0xd4, 0xc3, 0xb2, 0xa1, 0xf6, 0xe5, 0xb8, 0xa7,
                                     0xc9, 0xd0, 0xe1, 0xf2, 0xa3, 0xb4, 0xc5, 0xd6};

std::vector<exc::exc_base_t::line_t> ParseFailureLines(const std::string& text) {
    return test_support::failure_lines<exc::CRuntimeExcWithStack>([&] { guid::guid_t parsed(text); });
}

}  // namespace

TEST(Guid, NullAndGenerated) {
    const guid::guid_t null;
    EXPECT_TRUE(null.IsNull());
    EXPECT_EQ(null.ToAString(), "{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(null.ToAStringNoBraces(), "00000000-0000-0000-0000-000000000000");

    std::set<guid::guid_t> seen;
    for (int i = 0; i < 100; ++i) {
        const guid::guid_t g = guid::guid_t::Create();
        EXPECT_FALSE(g.IsNull());
        EXPECT_TRUE(seen.insert(g).second);
    }
    guid::guid_t g;
    const guid::guid_t& same = g.Generate();
    EXPECT_EQ(&same, &g);
    EXPECT_FALSE(g.IsNull());
    g.Clear();
    EXPECT_TRUE(g.IsNull());
}

TEST(Guid, ParsesBracedOrBareInEitherCase) {
    const guid::guid_t expected = guid::guid_t::FromRawBytes(kInternal, sizeof kInternal);
    for (const char* text :
         {"{A1B2C3D4-E5F6-A7B8-C9D0-E1F2A3B4C5D6}", "a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6",
          "{a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6", "a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6}"}) {
        SCOPED_TRACE(text);
        const guid::guid_t g(text);
        EXPECT_EQ(g, expected);
        EXPECT_EQ(g.ToAString(), kExample);
        EXPECT_EQ(g.ToString(), kExample);
        EXPECT_EQ(g.ToWString(), L"{a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6}");
    }
    guid::guid_t wide;
    wide.FromWString(L"{A1B2C3D4-E5F6-A7B8-C9D0-E1F2A3B4C5D6}");
    EXPECT_EQ(wide, expected);
}

TEST(Guid, RejectsEverythingButTheCanonicalText) {
    const std::vector<exc::exc_base_t::line_t> blank = ParseFailureLines(" " + kExample);
    ASSERT_GE(blank.size(), 3u);
    EXPECT_EQ(blank.front().text, "Failed to convert [ {a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6}] to UUID.");
    EXPECT_FALSE(blank.front().is_trace);
    EXPECT_EQ(blank[1].text, "Stack:");  // the stack follows the message
    EXPECT_EQ(blank.back().text, "Failed to convert AString to GUID.");
    EXPECT_TRUE(blank.back().is_trace);

    for (const std::string& text : {std::string("{}"), std::string(""), std::string("{"),
                                    "{" + kExample + "}", std::string("a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d6"),
                                    std::string("a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5dg"),
                                    std::string("a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6 "),
                                    std::string("a1b2c3d4 e5f6-a7b8-c9d0-e1f2a3b4c5d6"),
                                    // a zero byte must not hide what follows the 36 characters
                                    std::string("a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6\0junk", 41),
                                    std::string("a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6\0\0}", 39)}) {
        SCOPED_TRACE(text);
        const std::vector<exc::exc_base_t::line_t> lines = ParseFailureLines(text);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front().text, "Failed to convert [" + text + "] to UUID.");
    }
}

TEST(Guid, FailedParseKeepsThePreviousValue) {
    guid::guid_t g(kExample);
    EXPECT_THROW(g.FromAString("not a guid"), exc::CRuntimeExcWithStack);
    EXPECT_EQ(g.ToAString(), kExample);
}

TEST(Guid, WideParseFailureCarriesThreeLines) {
    guid::guid_t g;
    try {
        g.FromWString(L"{bad}");
        FAIL() << "no exception";
    } catch (const exc::CRuntimeExcWithStack& e) {
        const auto& lines = e.lines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines.front().text, "Failed to convert [{bad}] to UUID.");
        EXPECT_EQ(lines[lines.size() - 2].text, "Failed to convert AString to GUID.");
        EXPECT_TRUE(lines[lines.size() - 2].is_trace);
        EXPECT_EQ(lines.back().text, "Failed to convert WString to GUID.");
        EXPECT_FALSE(lines.back().is_trace);
    }
}

TEST(Guid, OrNullWarnsAndReturnsTheNullGuid) {
    guid::guid_t g(kExample);
    std::string logged;
    {
        test_support::log_capture_t capture;
        g = guid::guid_t::FromAStringOrNull("x");
        logged = capture.bodies();
    }
    EXPECT_TRUE(g.IsNull());
    // The warning, then the exception's text: its message line and the stack behind it.
    EXPECT_EQ(logged.rfind("         | WARN|Failed to convert [x] to UUID. Empty UUID is returned.\n"
                           "         | >>  |Failed to convert [x] to UUID.\n"
                           "         | >>  |--tr:Stack:\n",
                           0),
              0u)
        << logged;
    EXPECT_NE(logged.find("         | >>  |--tr:Failed to convert AString to GUID.\n"), std::string::npos);
    EXPECT_EQ(guid::guid_t::FromAStringOrNull(kExample).ToAString(), kExample);
}

TEST(Guid, ExchangeAndRawLayouts) {
    const guid::guid_t g(kExample);
    std::vector<unsigned char> wire;
    g.ToBytes(wire);
    EXPECT_EQ(util::bytes_to_hex_spaced(wire.size(), wire.data()),
              "d4 c3 b2 a1 f6 e5 b8 a7 c9 d0 e1 f2 a3 b4 c5 d6");
    EXPECT_EQ(guid::guid_t::FromBytes(kExchange, sizeof kExchange), g);
    EXPECT_EQ(guid::guid_t::FromRawBytes(kInternal, sizeof kInternal), g);

    unsigned char raw[16] = {};
    g.ToRawBytesChecked(raw, sizeof raw);
    EXPECT_EQ(util::bytes_to_hex(sizeof raw, raw), "a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d6");
    unsigned char exchange[16] = {};
    g.ToBytesChecked(exchange, sizeof exchange);
    EXPECT_EQ(util::bytes_to_hex(sizeof exchange, exchange), util::bytes_to_hex(sizeof kExchange, kExchange));

    std::vector<char> longer(20, 'x');
    g.ToBytes(longer);
    EXPECT_EQ(longer.size(), 16u);
    EXPECT_EQ(static_cast<unsigned char>(longer[0]), 0xd4);
    std::vector<char> empty;
    g.ToBytes(empty);
    EXPECT_EQ(empty.size(), 16u);
}

TEST(Guid, WrongByteCountsAreRejected) {
    const guid::guid_t g(kExample);
    unsigned char buffer[32] = {};
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* expected;
    } cases[] = {
        {"FromBytes 15", [&] { guid::guid_t::FromBytes(buffer, 15); },
         "Failed to parse GUID value: invalid size of the specified data (15)."},
        {"FromRawBytes 17", [&] { guid::guid_t::FromRawBytes(buffer, 17); },
         "Failed to parse GUID value: invalid size of the specified data (17)."},
        {"ToBytesChecked 32", [&] { g.ToBytesChecked(buffer, 32); },
         "Failed to compose GUID value: invalid size of the specified data (32)."},
        {"ToRawBytesChecked 0", [&] { g.ToRawBytesChecked(buffer, 0); },
         "Failed to compose GUID value: invalid size of the specified data (0)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<exc::exc_base_t::line_t> lines =
            test_support::failure_lines<exc::CRuntimeExcWithStack>(c.call);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front().text, c.expected);
        EXPECT_EQ(lines.back().is_trace, true);  // the stack, no added line
    }
}

TEST(Guid, OrdersByTextNotByExchangeBytes) {
    const guid::guid_t low("{00000000-0000-0000-0000-000000000001}");
    const guid::guid_t high("{00000001-0000-0000-0000-000000000000}");
    EXPECT_LT(low, high);
    EXPECT_GT(high, low);
    const guid::guid_t a("{0000ffff-0000-0000-0000-000000000000}");
    const guid::guid_t b("{00010000-0000-0000-0000-000000000000}");
    EXPECT_TRUE(a < b);  // exchange layouts ff ff 00 00 ... and 00 00 01 00 ... would order the other way
    EXPECT_TRUE(a != b);
    EXPECT_FALSE(a == b);

    std::map<guid::guid_t, int> by_id = {{b, 2}, {a, 1}};
    EXPECT_EQ(by_id.begin()->first, a);
}

TEST(Guid, StructureRoundTripPrintsTheSameText) {
    const guid::guid_t g(kExample);
    const GUID s = g.ToGUID();
    EXPECT_EQ(s.Data1, 0xa1b2c3d4u);
    EXPECT_EQ(s.Data2, 0xe5f6u);
    EXPECT_EQ(s.Data3, 0xa7b8u);
    EXPECT_EQ(util::bytes_to_hex(sizeof s.Data4, s.Data4), "c9d0e1f2a3b4c5d6");
    EXPECT_EQ(guid::guid_t(s), g);
    EXPECT_EQ(guid::guid_t::FromGUID(s).ToAString(), kExample);
    const GUID back = guid::guid_t(s).ToGUID();
    EXPECT_EQ(std::memcmp(&back, &s, sizeof s), 0);
}

TEST(Guid, MessageArgumentShowsTheBracedText) {
    EXPECT_EQ(format_message("Share %1 created", guid::guid_t(kExample)),
              "Share {a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6} created");
}
