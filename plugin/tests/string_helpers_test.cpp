// The text services of the backup-server client.
#include <unistd.h>

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "plugin/string_helpers.h"
#include "plugin/synchronized_text.h"

namespace {

TEST(StringHelpers, Md5GuidsTakeTheDigestInTheExchangeLayout) {
    const struct {
        std::string text;
        const char* guid;
    } cases[] = {
        // MD5 900150983cd24fb0d6963f7d28e17f72
        {"abc", "{98500190-d23c-b04f-d696-3f7d28e17f72}"},
        // MD5 d41d8cd98f00b204e9800998ecf8427e
        {"", "{d98c1dd4-008f-04b2-e980-0998ecf8427e}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(plug_common::CalculateStringMd5(c.text).ToAString(), c.guid);
    }
}

TEST(StringHelpers, QuotesAreStrippedAndAddedAsACommandLineNeeds) {
    const struct {
        const char* text;
        const char* stripped;
        const char* quoted;
    } cases[] = {
        {"\"a b\"", "a b", "\"\\\"a b\\\"\""},
        {"\"", "", "\"\\\"\""},
        {"\"\"", "", "\"\\\"\\\"\""},
        {"\"left", "\"left", "\"\\\"left\""},
        {"right\"", "right\"", "\"right\\\"\""},
        {"plain", "plain", "plain"},
        {"back\\slash", "back\\slash", "back\\slash"},
        {"with blank", "with blank", "\"with blank\""},
        {"say \"hi\"", "say \"hi\"", "\"say \\\"hi\\\"\""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(plug_common::StripQuotes(c.text), c.stripped);
        EXPECT_EQ(plug_common::QuoteArgument(c.text), c.quoted);
    }
}

TEST(StringHelpers, ExceptionsGiveTheirFirstLineOrTheFallback) {
    const struct {
        std::string what;
        const char* first_line;
        const char* text;
    } cases[] = {
        {"first\nsecond", "first", "first\nsecond"},
        {"one line", "one line", "one line"},
        {"\nafter a break", "", "\nafter a break"},
        {"", "", "fallback"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::runtime_error error(c.what);
        EXPECT_EQ(plug_common::ExceptionToLines(error), c.first_line);
        EXPECT_EQ(plug_common::GetExceptionText(error, "fallback"), c.text);
    }
    // The system's own exceptions: message and trace lines.
    try {
        throw exc::runtime_exc_t("Share %1 is busy", "tank/a");
    } catch (const std::exception& e) {
        EXPECT_EQ(plug_common::ExceptionToLines(e), "Share tank/a is busy");
    }
}

TEST(StringHelpers, PathsConvertAsTheyAre) {
    EXPECT_EQ(plug_common::PathToUtf8(""), "");
    EXPECT_EQ(plug_common::PathToWide(""), L"");
    EXPECT_EQ(plug_common::PathToUtf8("/opt/kavor tpx/LocalInfo.xml"), "/opt/kavor tpx/LocalInfo.xml");
    EXPECT_EQ(plug_common::PathToWide("/opt/kavor tpx/LocalInfo.xml"), L"/opt/kavor tpx/LocalInfo.xml");
}

TEST(StringHelpers, TheHostNameIsTheSystemsAndTheTextIsShared) {
    char name[256] = {};
    ASSERT_EQ(::gethostname(name, sizeof(name) - 1), 0);
    EXPECT_EQ(plug_common::TryGetHostName(false), name);
    EXPECT_FALSE(plug_common::TryGetHostName(true).empty());

    plug_common::SynchronizedText::Instance().Set("first");
    EXPECT_EQ(plug_common::SynchronizedText::Instance().Get(), "first");
    plug_common::SynchronizedText::Instance().Set("");
    EXPECT_EQ(plug_common::SynchronizedText::Instance().Get(), "");
}

}  // namespace
