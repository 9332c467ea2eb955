#include <cstdint>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/crypto/openssl/xor_cipher.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/xml_tree.h"
#include "CommonLib/text/string_ops.h"
#include "CommonLib/text/text_encoding.h"
#include "mtl/invoke_input_args.h"
#include "mtl/invoke_input_args_builder.h"
#include "tests/support/allocation_watch.h"
#include "tests/support/what_of.h"

namespace {

using test_support::what_of;

wrap::CInvokeInputArgs args_with(const std::wstring& name, const std::wstring& value) {
    return wrap::CInvokeInputArgs(L"<InputArguments><" + name + L" value=\"" + value +
                                  L"\" /></InputArguments>");
}

TEST(InvokeInputArgs, ReadsTheFirstOfTwoArgumentsWhileToMapShowsTheLast) {
    const wrap::CInvokeInputArgs args(L"<InputArguments><a value=\"1\" /><a value=\"2\" /></InputArguments>");
    EXPECT_EQ(args.GetUnicode("a"), L"1");
    EXPECT_EQ(args.ToMap().at(L"a"), L"2");
}

TEST(InvokeInputArgs, ComparesArgumentNamesWithLetterCase) {
    const wrap::CInvokeInputArgs args = args_with(L"Dataset", L"x");
    EXPECT_FALSE(args.HasArgument("dataset"));
    EXPECT_EQ(what_of([&] { args.GetMultibyte("dataset"); }),
              "Value of the argument 'dataset' is not defined.\n"
              "--tr:Failed to retrieve value of the multibyte attribute 'dataset'.");
}

TEST(InvokeInputArgs, HasArgumentFailsOnATreeWithoutItsRoot) {
    const wrap::CInvokeInputArgs args(L"<Other><a value=\"1\" /></Other>");
    EXPECT_EQ(what_of([&] { args.HasArgument("a"); }),
              "There is no node with the specified name: [InputArguments].\n--tr:Failed to find argument "
              "node 'a'.");
}

// The first and the last line of a text: the cast error carries its stack between them.
std::string first_and_last_line(const std::string& text) {
    const size_t first_end = text.find('\n');
    if (first_end == std::string::npos) {
        return text;
    }
    return text.substr(0, first_end) + "\n" + text.substr(text.rfind('\n') + 1);
}

TEST(InvokeInputArgs, ConvertsIntegersAsTheirGettersPromise) {
    struct row_t {
        const wchar_t* text;
        const char* expected;  // the value, or the first and last line of the error
    };
    const row_t int_rows[] = {
        {L"12abc", "12"},
        {L" -7", "-7"},
        {L"abc",
         "Cannot convert string value to signed integer. Given string: [abc].\n"
         "--tr:Failed to retrieve value of the integer attribute 'x'."},
        // The low 32 bits would read 1: the getter range-tests instead.
        {L"4294967297",
         "Unable to cast value from [l] to [i]. Value: [4294967297]\n"
         "--tr:Failed to retrieve value of the integer attribute 'x'."},
    };
    for (const row_t& row : int_rows) {
        SCOPED_TRACE(std::string(row.expected));
        const wrap::CInvokeInputArgs args = args_with(L"x", row.text);
        std::string got;
        try {
            got = std::to_string(args.GetInt("x"));
        } catch (const std::exception& e) {
            got = first_and_last_line(e.what());
        }
        EXPECT_EQ(got, row.expected);
    }
    EXPECT_EQ(args_with(L"x", L"4294967295").GetUInt("x"), 4294967295u);
    EXPECT_EQ(first_and_last_line(what_of([] { args_with(L"x", L"4294967296").GetUInt("x"); })),
              "Unable to cast value from [m] to [j]. Value: [4294967296]\n"
              "--tr:Failed to retrieve value of the unsigned int attribute 'x'.");
    EXPECT_EQ(what_of([] { args_with(L"x", L"abc").GetUInt64("x"); }),
              "Cannot convert string value to unsigned integer. Given string: [abc].\n"
              "--tr:Failed to retrieve value of the UInt64 attribute 'x'.");
    EXPECT_EQ(args_with(L"x", L"abc").GetInt64("x"), 0);
    EXPECT_EQ(args_with(L"x", L"99999999999999999999").GetInt64("x"), INT64_MAX);
    EXPECT_EQ(args_with(L"x", L"18446744073709551615").GetUInt64("x"), UINT64_MAX);
}

TEST(InvokeInputArgs, ReadsBooleansAsParseBoolDoes) {
    for (const wchar_t* text : {L"TRUE", L"yes", L"no", L"1", L""}) {
        EXPECT_TRUE(args_with(L"b", text).GetBool("b"));
    }
    for (const wchar_t* text : {L"False", L"FALSE", L"0"}) {
        EXPECT_FALSE(args_with(L"b", text).GetBool("b"));
    }
}

TEST(InvokeInputArgs, DefaultsCoverWhatEachGetterPromises) {
    const wrap::CInvokeInputArgs args(L"<InputArguments><b /><n value=\"x\" /></InputArguments>");
    EXPECT_TRUE(args.GetBool("b", true));  // no "value": the default
    EXPECT_EQ(args.GetUInt("n", 5u), 5u);  // no digit: the default
    EXPECT_EQ(args.GetUnicode("absent", L"d"), L"d");
    EXPECT_EQ(what_of([&] { args.GetUnicode("b", L"d"); }),
              "Attribute value is not specified. Attribute: [value].\n"
              "--tr:Failed to retrieve value of the unicode attribute 'b'.");
}

TEST(InvokeInputArgs, ReadsArraysAndShowsThemInToMap) {
    const wrap::CInvokeInputArgs args(
        L"<InputArguments><h><value Val=\"a\" /><x Val=\"b\" /></h><e></e></InputArguments>");
    EXPECT_EQ(args.GetMultibyteArray("h"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(args.GetUnicodeArray("e").empty());
    const auto map = args.ToMap();
    EXPECT_EQ(map.at(L"h"), L"{ a, b }");
    EXPECT_EQ(map.at(L"e"), L"{  }");
}

TEST(InvokeInputArgs, ArrayItemWithoutValFailsWithTheGettersTraceLine) {
    const wrap::CInvokeInputArgs args(
        L"<InputArguments><h><value Val=\"a\" /><value /></h></InputArguments>");
    EXPECT_EQ(what_of([&] { args.GetMultibyteArray("h"); }),
              "Attribute value is not specified. Attribute: [Val].\n"
              "--tr:Failed to retrieve value of the unicode array attribute 'h'.\n"
              "--tr:Failed to retrieve value of the multibyte array attribute 'h'.");
}

TEST(InvokeInputArgs, SecuredValuesRoundTripAndShowScrambledInToMap) {
    const std::wstring scrambled = cryptlib::CXorCipher().Encrypt(L"p\u00e4ss");
    const wrap::CInvokeInputArgs args = args_with(L"s", scrambled);
    EXPECT_EQ(args.GetSecuredUnicode("s"), L"p\u00e4ss");
    EXPECT_EQ(args.GetSecuredMultibyte("s"), "p\xc3\xa4ss");
    EXPECT_EQ(args.ToMap().at(L"s"), scrambled);
}

TEST(InvokeInputArgs, NestedTreesBecomeIndependentReaders) {
    const wrap::CInvokeInputArgs args(
        L"<InputArguments><list><item><InputArguments><a value=\"1\" /></InputArguments></item>"
        L"<item><InputArguments><a value=\"2\" /></InputArguments></item></list><bad><item /></bad>"
        L"</InputArguments>");
    const auto trees = args.GetInputArgsArray("list");
    ASSERT_EQ(trees.size(), 2u);
    EXPECT_EQ(trees[1].GetUnicode("a"), L"2");
    EXPECT_EQ(what_of([&] { args.GetInputArgsArray("bad"); }),
              "There is no node with the specified name: [InputArguments].");
}

TEST(InvokeInputArgsBuilder, WritesTheDateTimeHalvesAsSigned32BitTexts) {
    wrap::CInvokeInputArgsBuilder builder;
    builder.SetDateTime("t", 0x1FFFFFFFFull);
    EXPECT_EQ(
        builder.ToXml(),
        L"<InputArguments><t><LowDateTime Val=\"-1\" /><HighDateTime Val=\"1\" /></t></InputArguments>");
    EXPECT_EQ(wrap::CInvokeInputArgs(builder.ToXml()).ToMap().at(L"t"), L"{ -1, 1 }");
}

TEST(InvokeInputArgsBuilder, ReplacesEveryValueAndEveryArrayOfTheName) {
    wrap::CInvokeInputArgsBuilder builder(
        L"<InputArguments><a value=\"1\" /><a value=\"2\" /><h><value Val=\"x\" /></h><h "
        L"/></InputArguments>");
    builder.ReplaceValue("a", L"9");
    builder.ReplaceValue("new", L"n");
    builder.ReplaceUnicodeArray("h", {L"y", L"z"});
    EXPECT_EQ(
        builder.ToXml(),
        L"<InputArguments><a value=\"9\" /><a value=\"9\" /><h><value Val=\"y\" /><value Val=\"z\" /></h>"
        L"<h><value Val=\"y\" /><value Val=\"z\" /></h><new value=\"n\" /></InputArguments>");
}

TEST(InvokeInputArgsBuilder, TypedSettersReadBackThroughTheReader) {
    wrap::CInvokeInputArgsBuilder builder;
    builder.SetInt("i", -5);
    builder.SetUInt64("u", UINT64_MAX);
    builder.SetBool("b", false);
    builder.SetBinary("bin", std::string("\0\x01\xff", 3));
    builder.SetBase64Unicode("b64", L"caf\u00e9");
    builder.SetMultibyteArray("m", {"x", "y"});
    guid::guid_t id;
    id.FromAString("{319e5e73-0933-41a4-ab94-524b848dd986}");
    builder.SetGuid("g", id);
    const wrap::CInvokeInputArgs args(builder.ToXml());
    EXPECT_EQ(args.GetInt("i"), -5);
    EXPECT_EQ(args.GetUInt64("u"), UINT64_MAX);
    EXPECT_FALSE(args.GetBool("b"));
    EXPECT_EQ(args.GetBinaryString("bin"), std::string("\0\x01\xff", 3));
    EXPECT_EQ(args.GetBinary("bin"), (std::vector<unsigned char>{0, 1, 0xff}));
    EXPECT_EQ(args.GetBase64Unicode("b64"), L"caf\u00e9");
    EXPECT_EQ(args.GetMultibyteArray("m"), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(args.GetGuid("g"), id);
    EXPECT_EQ(args.GetValue("g"), L"{319e5e73-0933-41a4-ab94-524b848dd986}");
}

}  // namespace

// The UTF-8 getters read the tree's UTF-8 without its wide form between (four bytes a
// character): each gives what the wide form gave, its failures included, and a value of many
// megabytes costs one copy of itself.
TEST(InvokeInputArgs, Utf8GettersGiveWhatTheWideFormGaveWithoutIt) {
    const std::string documents[] = {
        "<InputArguments><a value=\"x\xC3\xA9\xE2\x82\xAC\" /><n value=\" 42x\" /></InputArguments>",
        "<InputArguments><a value=\"&#xE9;\" /><n value=\"&#xE9;\" /></InputArguments>",  // a byte, not UTF-8
        "<InputArguments><a><value Val=\"p\" /><value Val=\"&#xFF;\" /></a></InputArguments>",
        "<InputArguments><a><value Val=\"p\" /><value Val=\"q\xC3\xA9\" /></a><n value=\"\" "
        "/></InputArguments>",
    };
    for (const std::string& text : documents) {
        SCOPED_TRACE(text);
        const wrap::CInvokeInputArgs args(xmlpp::ParseDocument(text));
        // The value, or the first line of the failure (the getters add lines of their own).
        const auto both = [](const auto& utf8, const auto& wide) {
            const auto first_line = [](const std::string& text) { return text.substr(0, text.find('\n')); };
            EXPECT_EQ(first_line(what_of([&] { throw exc::runtime_exc_t(utf8()); })),
                      first_line(what_of([&] { throw exc::runtime_exc_t(wide()); })));
        };
        both([&] { return args.GetMultibyte("a"); },
             [&] { return util::wide_to_utf8(args.GetUnicode("a")); });
        both([&] { return std::to_string(args.GetInt64("n")); },
             [&] {
                 std::istringstream in(util::wide_to_utf8(args.GetValue("n")));
                 int64_t number = 0;
                 in >> number;
                 return std::to_string(number);
             });
        both([&] { return std::to_string(args.GetBool("n")); },
             [&] { return std::to_string(util::wstr_parse_bool(args.GetValue("n"))); });
        both(
            [&] {
                std::string joined;
                for (const std::string& item : args.GetMultibyteArray("a")) {
                    joined += item + "|";
                }
                return joined;
            },
            [&] {
                std::string joined;
                for (const std::wstring& item : args.GetUnicodeArray("a")) {
                    joined += util::wide_to_utf8(item) + "|";
                }
                return joined;
            });
    }
    if (!test_support::kAllocationsWatched) {
        return;
    }
    const std::string value(16u << 20, 'v');
    const wrap::CInvokeInputArgs args(
        xmlpp::ParseDocument("<InputArguments><a value=\"" + value + "\" /></InputArguments>"));
    test_support::allocation_watch_t watch;
    EXPECT_TRUE(args.GetMultibyte("a") == value);
    EXPECT_LE(watch.peak_growth(), value.size() + 4096);
}
