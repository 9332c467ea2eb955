#include <string>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "mtl/argument_value_escaping.h"
#include "tests/support/what_of.h"

namespace mtl {
namespace {

using test_support::what_of;

std::string all_bytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
        bytes += static_cast<char>(b);
    }
    return bytes;
}

TEST(ArgumentValueEscaping, EscapesByteByByte) {
    struct Case {
        std::string raw;
        std::string full;
        std::string legacy;
    };
    const Case cases[] = {
        {"", "", ""},
        {std::string("a\"b'c~\x01\x1F", 8), "a~=b~-c~~~c01~c31", std::string("a~=b~-c~~\x01\x1F", 11)},
        {"\t\r\n", "~t~r~n", "\t~r~n"},
        {std::string("\0", 1), "~c00", std::string("\0", 1)},
        {"\x7F\xC3\xA9", "\x7F\xC3\xA9", "\x7F\xC3\xA9"},
        {"~~", "~~~~", "~~~~"},
        {"&<>", "&<>", "&<>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.raw));
        EXPECT_EQ(EscapeArgumentValue(c.raw), c.full);
        EXPECT_EQ(EscapeArgumentValueLegacy(c.raw), c.legacy);
        EXPECT_EQ(UnescapeArgumentValue(c.full), c.raw);
        EXPECT_EQ(UnescapeArgumentValueLegacy(c.legacy), c.raw);
    }
}

TEST(ArgumentValueEscaping, EveryByteRoundTripsInBothSchemes) {
    const std::string bytes = all_bytes() + all_bytes();
    const std::string full = EscapeArgumentValue(bytes);
    for (const char c : full) {
        ASSERT_GE(static_cast<unsigned char>(c), 0x20);
        ASSERT_NE(c, '"');
        ASSERT_NE(c, '\'');
    }
    EXPECT_EQ(UnescapeArgumentValue(full), bytes);
    EXPECT_EQ(UnescapeArgumentValueLegacy(EscapeArgumentValueLegacy(bytes)), bytes);
}

TEST(ArgumentValueEscaping, FullUnescapingAcceptsEveryControlCode) {
    EXPECT_EQ(UnescapeArgumentValue("~c09~c10~c13"), "\t\n\r");
    EXPECT_EQ(UnescapeArgumentValue("x~c31y"), "x\x1Fy");
}

TEST(ArgumentValueEscaping, FullUnescapingNamesTheFailedCheck) {
    struct Case {
        const char* escaped;
        int point;
    };
    const Case cases[] = {
        {"~", 1},  {"ab~", 1},  {"~c", 2},   {"~c3", 3},  {"~c32", 4}, {"~c99", 4},
        {"~x", 5}, {"~C01", 5}, {"~cx1", 7}, {"~c1x", 7}, {"~c-1", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escaped);
        EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { UnescapeArgumentValue(std::string(c.escaped)); }),
                  "Failed to parse value (at point: " + std::to_string(c.point) + "): bad sequence");
    }
}

TEST(ArgumentValueEscaping, LegacyUnescapingRefusesWhatItNeverWrites) {
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { UnescapeArgumentValueLegacy(std::string("abc~")); }),
              "Failed to parse value (at point: 6): bad sequence");
    for (const char* escaped : {"~t", "~c01", "a~xb"}) {
        SCOPED_TRACE(escaped);
        EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { UnescapeArgumentValueLegacy(std::string(escaped)); }),
                  "Failed to parse MTL argument value.");
    }
}

TEST(ArgumentValueEscaping, WideFormsWorkOnTheUtf8Text) {
    EXPECT_EQ(EscapeArgumentValue(std::wstring(L"\u00e9\"\n")), L"\u00e9~=~n");
    EXPECT_EQ(UnescapeArgumentValue(std::wstring(L"\u00e9~=~n")), L"\u00e9\"\n");
    EXPECT_EQ(EscapeArgumentValueLegacy(std::wstring(L"\u20ac\t'")), L"\u20ac\t~-");
    EXPECT_EQ(UnescapeArgumentValueLegacy(std::wstring(L"\u20ac\t~-")), L"\u20ac\t'");
}

}  // namespace
}  // namespace mtl
