#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/string_split.h"

namespace {

using strings_t = std::vector<std::string>;

// The parts `split` produces, or "error: " and what() when it raises.
strings_t Parts(const std::function<strings_t()>& split) {
    try {
        return split();
    } catch (const exc::runtime_exc_t& e) {
        return {std::string("error: ") + e.what()};
    }
}

}  // namespace

TEST(StrSplit, DelimiterSetsAndSingleDelimiters) {
    struct Case {
        const char* text;
        const char* delimiters;
        bool keep_empty;
        strings_t parts;
    } cases[] = {
        {"a;b,c", ",;", true, {"a", "b", "c"}},
        {"", ",", true, {}},
        {",", ",", true, {""}},
        {",", ",", false, {}},
        {"a,b,", ",", true, {"a", "b"}},
        {",a", ",", true, {"", "a"}},
        {"a,,b", ",", true, {"a", "", "b"}},
        {",a,,b,", ",", false, {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + std::string(c.keep_empty ? " keeping empty parts" : ""));
        strings_t parts{"kept"};  // appended to, never cleared
        util::str_split(c.text, c.delimiters, parts, c.keep_empty);
        strings_t expected{"kept"};
        expected.insert(expected.end(), c.parts.begin(), c.parts.end());
        EXPECT_EQ(parts, expected);
    }
    strings_t parts{"kept"};
    util::str_split_char("host:port:", ':', parts);
    EXPECT_EQ(parts, (strings_t{"kept", "host", "port"}));
}

TEST(StrSplit, WideTextIsSplitAtUtf8Bytes) {
    std::vector<std::wstring> parts{L"cleared"};
    util::wstr_split(L"\u00e4,b,,c", L",", parts, false);
    EXPECT_EQ(parts, (std::vector<std::wstring>{L"\u00e4", L"b", L"c"}));
    const auto shared = util::wstr_split(L"a,,b", L",");
    EXPECT_EQ(*shared, (std::vector<std::wstring>{L"a", L"", L"b"}));
    // "ä" is C3 A4 and "ã" is C3 A3: the delimiter's first byte cuts the text's character.
    EXPECT_THROW(util::wstr_split(L"x\u00e4y", L"\u00e3", parts), std::exception);
}

TEST(StrSplitNocase, SeparatorStringsIgnoringCase) {
    struct Case {
        const char* text;
        const char* separator;
        strings_t parts;
    } cases[] = {
        {"xandYAndz", "AND", {"x", "Y", "z"}},
        {"x,", ",", {"x", ""}},
        {"a,,b", ",", {"a", "", "b"}},
        {"", ",", {""}},
        {"ab", "abc", {"ab"}},
        {"text", "", {"error: Cannot split text at an empty separator."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + std::string(" / ") + c.separator);
        EXPECT_EQ(Parts([&] {
                      strings_t parts;
                      util::str_split_nocase(c.text, c.separator, parts);
                      return parts;
                  }),
                  c.parts);
        const std::string text(c.text), separator(c.separator);
        std::vector<std::wstring> wide;
        try {
            util::wstr_split_nocase(std::wstring(text.begin(), text.end()),
                                    std::wstring(separator.begin(), separator.end()), wide);
            ASSERT_EQ(wide.size(), c.parts.size());
            for (size_t i = 0; i < wide.size(); ++i) {
                EXPECT_EQ(wide[i], std::wstring(c.parts[i].begin(), c.parts[i].end()));
            }
        } catch (const exc::runtime_exc_t& e) {
            EXPECT_EQ(std::string("error: ") + e.what(), c.parts.front());
            EXPECT_TRUE(wide.empty());
        }
    }
}

TEST(StrSplitNocase, OnceAtTheFirstMatch) {
    std::string before = "b", after = "a";
    EXPECT_TRUE(util::str_split_once_nocase("key=VALUE", "=", before, after));
    EXPECT_EQ(before, "key");
    EXPECT_EQ(after, "VALUE");
    EXPECT_FALSE(util::str_split_once_nocase("abc", "=", before, after));
    EXPECT_EQ(before, "key");
    EXPECT_EQ(after, "VALUE");

    std::string rest = "one OR two or three";
    EXPECT_TRUE(util::str_split_once_nocase(rest, " or ", before, rest));  // text is also the output
    EXPECT_EQ(before, "one");
    EXPECT_EQ(rest, "two or three");

    std::wstring wbefore, wafter;
    EXPECT_TRUE(util::wstr_split_once_nocase(L"Name: x", L"NAME:", wbefore, wafter));
    EXPECT_EQ(wbefore, L"");
    EXPECT_EQ(wafter, L" x");
}

TEST(StrSplitAndTrim, EdgesTrimmedAndEmptyStretchesDropped) {
    struct Case {
        const char* text;
        const char* separator;
        const char* trim;
        strings_t parts;
    } cases[] = {
        {"a , b,,c", ",", " ", {"a", "b", "c"}},
        {"  ,  ", ",", " \t", {}},
        {"", ",", " ", {}},
        {" x y :: z ", "::", " ", {"x y", "z"}},
        {"k=v; k2 = v2 ;", ";", " ", {"k=v", "k2 = v2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(util::str_split_and_trim(c.text, c.separator, c.trim), c.parts);
    }
}

TEST(StrSplitChunks, FixedSizePiecesAndSizeZeroRefused) {
    strings_t chunks{"old"};
    util::str_split_chunks("abcdefgh", 3, chunks);
    EXPECT_EQ(chunks, (strings_t{"abc", "def", "gh"}));
    util::str_split_chunks("abcdef", 3, chunks);
    EXPECT_EQ(chunks, (strings_t{"abc", "def"}));
    util::str_split_chunks("", 3, chunks);
    EXPECT_TRUE(chunks.empty());

    chunks = {"kept"};
    EXPECT_EQ(Parts([&] {
                  util::str_split_chunks("abc", 0, chunks);
                  return chunks;
              }),
              (strings_t{"error: Cannot split text into chunks of size 0."}));
    EXPECT_EQ(chunks, (strings_t{"kept"}));

    std::vector<std::wstring> wide;
    util::wstr_split_chunks(L"\u00e4bc", 2, wide);
    EXPECT_EQ(wide, (std::vector<std::wstring>{L"\u00e4b", L"c"}));
    EXPECT_THROW(util::wstr_split_chunks(L"abc", 0, wide), exc::runtime_exc_t);
}

TEST(ParseIntegerList, NumbersUntilTheFirstPlaceWithoutDigits) {
    struct Case {
        const char* text;
        int base;
        std::vector<int64_t> values;
    } cases[] = {
        {"0x10 010 9", 0, {16, 8, 9}},
        {"1 2 3", 10, {1, 2, 3}},
        {"1,2", 10, {1}},
        {"ff 10", 16, {255, 16}},
        {"", 0, {}},
        {"x1", 0, {}},
        {"99999999999999999999 -99999999999999999999",
         10,
         {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(util::parse_integer_list(c.text, c.base), c.values);
    }
}

TEST(SplitArguments, QuotesKeptAndUnclosedQuoteRefused) {
    struct Case {
        const char* text;
        strings_t arguments;
    } cases[] = {
        {"say \"hello world\"  'x y'", {"say", "\"hello world\"", "'x y'"}},
        {"a\"b c\"d", {"a\"b c\"d"}},
        {"  x\ty  ", {"x\ty"}},  // only the blank separates
        {"'it\"s' \"\"", {"'it\"s'", "\"\""}},
        {"", {}},
        {"run \"open", {"error: Inconsistent argument string"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Parts([&] { return util::split_arguments(c.text); }), c.arguments);
    }
}

TEST(StrSplitQuoted, QuotesRemovedAndUnbalancedQuotesRefused) {
    struct Case {
        const char* text;
        strings_t arguments;
    } cases[] = {
        {"a\t'b c'", {"a", "b c"}},
        {"'say \"hi\"'", {"say \"hi\""}},
        {"\"'x'\"", {"x'"}},  // a quote of the other kind opening the argument is dropped
        {"one  two", {"one", "two"}},
        {"", {}},
        {"\"it's\"", {"it's\"", "error: Failed to separate string [\"it's\"]. Invalid quote order"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        strings_t parts;
        try {
            util::str_split_quoted(c.text, parts);
        } catch (const exc::runtime_exc_t& e) {
            parts.push_back(std::string("error: ") + e.what());
        }
        EXPECT_EQ(parts, c.arguments);
    }
}
