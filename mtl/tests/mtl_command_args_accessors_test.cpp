#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "mtl/mtl_command_args.h"
#include "tests/support/what_of.h"

namespace mtl {
namespace {

using test_support::what_of;

const char kGuidText[] = "{0f8fad5b-d9cb-469f-a165-70867728950e}";

// The first line of the thrown text: the cast error carries the stack in trace lines after it.
std::string first_line_of(const std::function<void()>& call) {
    const std::string text = what_of(call);
    return text.substr(0, text.find('\n'));
}

template <typename T>
boost::shared_ptr<std::vector<T>> shared(std::vector<T> values) {
    return boost::make_shared<std::vector<T>>(std::move(values));
}

TEST(CMTLCommandArgsSetters, StoreTheCanonicalTextOfTheirType) {
    auto args = CMTLCommandArgs::Create();
    util::CDateTime when(static_cast<time_t>(1709622489));  // 2024-03-05 07:08:09 UTC
    struct Case {
        const char* key;
        std::function<void()> set;
        EMTLArgType type;
        std::string text;
    };
    const Case cases[] = {
        {"s", [&] { args->SetString("s", "x y"); }, EString, "x y"},
        {"w", [&] { args->SetWString("w", L"\u00e9"); }, EString, "\xC3\xA9"},
        {"p", [&] { args->SetPassword("p", "secret"); }, EPassword, "secret"},
        {"t", [&] { args->SetBoolean("t", true); }, EBoolean, "true"},
        {"f", [&] { args->SetBoolean("f", false); }, EBoolean, "false"},
        {"i16", [&] { args->SetInt16("i16", -5); }, EInt16, "-5"},
        {"u16", [&] { args->SetUInt16("u16", 65535); }, EUInt16, "65535"},
        {"i32", [&] { args->SetInt32("i32", std::numeric_limits<int32_t>::min()); }, EInt32, "-2147483648"},
        {"u32", [&] { args->SetUInt32("u32", 4294967295u); }, EUInt32, "4294967295"},
        {"i64", [&] { args->SetInt64("i64", std::numeric_limits<int64_t>::min()); }, EInt64,
         "-9223372036854775808"},
        {"u64", [&] { args->SetUInt64("u64", std::numeric_limits<uint64_t>::max()); }, EUInt64,
         "18446744073709551615"},
        {"g", [&] { args->SetGuid("g", guid::guid_t(std::string("0F8FAD5B-D9CB-469F-A165-70867728950E"))); },
         EGuid, kGuidText},
        {"b64", [&] { args->SetBase64("b64", "foobar"); }, EBase64, "Zm9vYmFy"},
        {"blob", [&] { args->SetBlob("blob", std::string("a\0b", 3)); }, EBlob, std::string("a\0b", 3)},
        {"bin",
         [&] {
             args->SetBinaryBlob("bin", std::vector<char>{'f', 'o', 'o'});
         },
         EBinaryBlob, "Zm9v"},
        {"bin0", [&] { args->SetBinaryBlob("bin0", std::vector<char>()); }, EBinaryBlob, ""},
        {"pi", [&] { args->SetDouble("pi", 3.14159265); }, EDouble, "3.14159"},
        {"big", [&] { args->SetDouble("big", 100000000.0); }, EDouble, "1e+08"},
        {"tenth", [&] { args->SetDouble("tenth", 0.1); }, EDouble, "0.1"},
        {"mill", [&] { args->SetDouble("mill", 1234567.0); }, EDouble, "1.23457e+06"},
        {"dt", [&] { args->SetDateTime("dt", when); }, EDateTime, "2024-03-05 07:08:09"},
        {"udt", [&] { args->SetDateTime("udt", datetime::CDateTime(1709622489, true)); }, EDateTime,
         "2024-03-05 07:08:09"},
        {"raw", [&] { args->SetValue("raw", "any", EGuid); }, EGuid, "any"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        c.set();
        EXPECT_EQ(args->GetType(c.key), c.type);
        EXPECT_EQ(args->GetString(c.key), c.text);
    }
}

TEST(CMTLCommandArgsGetters, ConvertTheStoredTextRegardlessOfItsType) {
    auto args = CMTLCommandArgs::Create();
    args->SetString("n", " 42abc");
    args->SetString("word", "abc");
    args->SetString("neg", "-5");
    args->SetString("huge", "99999999999");
    EXPECT_EQ(args->GetInt32("n"), 42);
    EXPECT_EQ(args->GetInt32("word"), 0);
    EXPECT_EQ(args->GetInt16("neg"), -5);
    EXPECT_EQ(args->GetInt16("word"), 0);
    EXPECT_EQ(args->GetUInt16("word"), 0);
    EXPECT_EQ(args->GetInt32("huge"), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(args->GetInt64("huge"), 99999999999);
    EXPECT_EQ(args->GetUInt64("huge"), 99999999999u);
    EXPECT_EQ(args->GetUInt32("neg"), 4294967291u);
    EXPECT_EQ(args->GetDouble("n"), 42.0);

    args->SetString("g", "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(args->GetGuid("g").ToAString(), kGuidText);
    args->SetString("dt", "2024-03-05 07:08:09");
    EXPECT_EQ(args->GetDateTime("dt").ToString(), "2024-03-05 07:08:09");
    EXPECT_EQ(args->GetUtcDateTime("dt").ToString("%Y-%m-%d %H:%M:%S"), "2024-03-05 07:08:09");

    args->SetDouble("pi", 3.14159265);
    EXPECT_EQ(args->GetDouble("pi"), 3.14159);
    args->SetWString("w", L"\u00e9t\u00e9");
    EXPECT_EQ(args->GetWString("w"), L"\u00e9t\u00e9");
    args->SetBase64("b64", std::string("\0\xff", 2));
    EXPECT_EQ(args->GetBase64("b64"), std::string("\0\xff", 2));
    args->SetBinaryBlob("bin", shared<char>({'\x01', '\x80'}));
    EXPECT_EQ(*args->GetBinaryBlob("bin"), (std::vector<char>{'\x01', '\x80'}));
    args->SetBinaryBlob("bin0", std::vector<char>());
    EXPECT_TRUE(args->GetBinaryBlob("bin0")->empty());
}

// 16-bit reads range-test the number instead of keeping its low bits.
TEST(CMTLCommandArgsGetters, SixteenBitReadsRefuseNumbersOutsideTheType) {
    auto args = CMTLCommandArgs::Create();
    args->SetString("big", "70000");
    args->SetString("neg", "-1");
    args->SetString("low", "-32769");
    args->SetStringArray("list", std::vector<std::string>{"1", "70000"});
    EXPECT_EQ(first_line_of([&] { args->GetUInt16("big"); }),
              "Unable to cast value from [i] to [t]. Value: [70000]");
    EXPECT_EQ(first_line_of([&] { args->GetInt16("big"); }),
              "Unable to cast value from [i] to [s]. Value: [70000]");
    EXPECT_EQ(first_line_of([&] { args->GetUInt16("neg"); }),
              "Unable to cast value from [i] to [t]. Value: [-1]");
    EXPECT_EQ(first_line_of([&] { args->GetInt16("low"); }),
              "Unable to cast value from [i] to [s]. Value: [-32769]");
    EXPECT_EQ(first_line_of([&] { args->GetUInt16Array("list"); }),
              "Unable to cast value from [i] to [t]. Value: [70000]");
    args->SetUInt16("max", 65535);
    EXPECT_EQ(args->GetUInt16("max"), 65535);
}

TEST(CMTLCommandArgsGetters, RefuseTextsTheirTypeCannotRead) {
    auto args = CMTLCommandArgs::Create();
    for (const char* text : {"True", "1", "", "yes"}) {
        SCOPED_TRACE(text);
        args->SetString("b", text);
        EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { args->GetBoolean("b"); }),
                  std::string("Agent: Failed to parse boolean value '") + text + "'");
    }
    args->SetString("word", "abc");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { args->GetUInt64("word"); }),
              "Cannot convert string value to unsigned integer. Given string: [abc].");
    EXPECT_NE(what_of([&] { args->GetGuid("word"); }), "<nothing thrown>");
    EXPECT_NE(what_of([&] { args->GetDateTime("word"); }), "<nothing thrown>");
    args->SetString("bad", "\xC3");
    EXPECT_NE(what_of([&] { args->GetWString("bad"); }), "<nothing thrown>");
    args->SetBooleanArray("flags", std::vector<bool>{true, false});
    EXPECT_EQ(*args->GetBooleanArray("flags"), (std::vector<bool>{true, false}));
    args->SetStringArray("flags", std::vector<std::string>{"true", "no"});
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { args->GetBooleanArray("flags"); }),
              "Agent: Failed to parse boolean value 'no'");
    EXPECT_EQ(
        what_of<exc::runtime_exc_t>([&] { args->SetBinaryBlob("x", CMTLCommandArgs::vector_ptr_t<char>()); }),
        "CMTLCommandArgs::SetBinaryBlob(): Incorrect parameter <value: {null}>");
    EXPECT_FALSE(args->Contains("x"));
}

TEST(CMTLCommandArgsArrays, StoreElementTextsAndReadThemBack) {
    auto args = CMTLCommandArgs::Create();
    const guid::guid_t id{std::string(kGuidText)};
    args->SetInt16Array("i16", shared<int16_t>({-5, 7}));
    args->SetUInt16Array("u16", std::vector<uint16_t>{0, 65535});
    args->SetInt32Array("i32", shared<int32_t>({-1, 2}));
    args->SetUInt32Array("u32", std::vector<uint32_t>{4294967295u});
    args->SetInt64Array("i64", shared<int64_t>({-9000000000}));
    args->SetUInt64Array("u64", std::vector<uint64_t>{18446744073709551615u});
    args->SetGuidArray("g", std::vector<guid::guid_t>{id});
    args->SetBase64Array("b64", shared<std::string>({"foo", ""}));
    args->SetBlobArray("blob", shared<std::string>({"raw"}));
    args->SetDoubleArray("d", shared<double>({0.5, 1e8}));
    args->SetDateTimeArray("dt", shared<util::CDateTime>({util::CDateTime(static_cast<time_t>(0))}));
    args->SetWStringArray("w", std::vector<std::wstring>{L"\u00e9"});
    args->SetPasswordArray("p", shared<std::string>({"secret"}));

    struct Case {
        const char* key;
        EMTLArgType type;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"i16", EInt16Array, {"-5", "7"}},
        {"u16", EUInt16Array, {"0", "65535"}},
        {"i32", EInt32Array, {"-1", "2"}},
        {"u32", EUInt32Array, {"4294967295"}},
        {"i64", EInt64Array, {"-9000000000"}},
        {"u64", EUInt64Array, {"18446744073709551615"}},
        {"g", EGuidArray, {kGuidText}},
        {"b64", EBase64Array, {"Zm9v", ""}},
        {"blob", EBlobArray, {"raw"}},
        {"d", EDoubleArray, {"0.5", "1e+08"}},
        {"dt", EDateTimeArray, {"1970-01-01 00:00:00"}},
        {"w", EStringArray, {"\xC3\xA9"}},
        {"p", EPasswordArray, {"secret"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(args->GetType(c.key), c.type);
        EXPECT_EQ(*args->GetStringArray(c.key), c.texts);
    }
    EXPECT_EQ(*args->GetInt16Array("i16"), (std::vector<int16_t>{-5, 7}));
    EXPECT_EQ(*args->GetUInt16Array("u16"), (std::vector<uint16_t>{0, 65535}));
    EXPECT_EQ(*args->GetInt32Array("i32"), (std::vector<int32_t>{-1, 2}));
    EXPECT_EQ(*args->GetUInt32Array("u32"), (std::vector<uint32_t>{4294967295u}));
    EXPECT_EQ(*args->GetInt64Array("i64"), (std::vector<int64_t>{-9000000000}));
    EXPECT_EQ(*args->GetUInt64Array("u64"), (std::vector<uint64_t>{18446744073709551615u}));
    EXPECT_EQ(*args->GetGuidArray("g"), (std::vector<guid::guid_t>{id}));
    EXPECT_EQ(*args->GetBase64Array("b64"), (std::vector<std::string>{"foo", ""}));
    EXPECT_EQ(*args->GetBlobArray("blob"), (std::vector<std::string>{"raw"}));
    EXPECT_EQ(*args->GetDoubleArray("d"), (std::vector<double>{0.5, 1e8}));
    EXPECT_EQ(args->GetDateTimeArray("dt")->at(0).ToString(), "1970-01-01 00:00:00");
    EXPECT_EQ(*args->GetWStringArray("w"), (std::vector<std::wstring>{L"\u00e9"}));
    EXPECT_EQ(*args->GetPasswordArray("p"), (std::vector<std::string>{"secret"}));
}

TEST(CMTLCommandArgsArrays, SettersAndGettersNeverShareTheCallersVector) {
    auto args = CMTLCommandArgs::Create();
    auto mine = shared<std::string>({"a"});
    args->SetStringArray("k", mine);
    mine->push_back("b");
    const auto read = args->GetStringArray("k");
    read->push_back("c");
    EXPECT_EQ(*args->GetStringArray("k"), (std::vector<std::string>{"a"}));
}

TEST(CMTLCommandArgsSetters, ReplaceAnEntryOfAnyShape) {
    auto args = CMTLCommandArgs::Create();
    args->SetStringArray("k", std::vector<std::string>{"a"});
    args->SetString("k", "x");
    EXPECT_EQ(args->GetString("k"), "x");
    EXPECT_NE(what_of<exc::runtime_exc_t>([&] { args->GetStringArray("k"); }), "<nothing thrown>");
    args->SetMtlArgs("k", CMTLCommandArgs::Create());
    args->SetInt32("k", 3);
    EXPECT_EQ(args->GetType("k"), EInt32);
    EXPECT_EQ(args->GetInt32("k"), 3);
}

TEST(CMTLCommandArgsDefaults, ApplyOnlyToAnAbsentKey) {
    auto args = CMTLCommandArgs::Create();
    const auto fallback = shared<std::string>({"d"});
    EXPECT_EQ(args->GetString("s", "d"), "d");
    EXPECT_EQ(args->GetWString("s", L"d"), L"d");
    EXPECT_EQ(args->GetInt32("n", -7), -7);
    EXPECT_EQ(args->GetInt64("n", -8), -8);
    EXPECT_EQ(args->GetUInt32("n", 7u), 7u);
    EXPECT_EQ(args->GetUInt64("n", 8u), 8u);
    EXPECT_TRUE(args->GetBoolean("b", true));
    EXPECT_EQ(args->GetStringArray("a", fallback), fallback) << "the very vector given";

    args->SetString("b", "yes");
    args->SetStringArray("a", std::vector<std::string>{"x"});
    args->SetString("n", "12");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { args->GetBoolean("b", true); }),
              "Agent: Failed to parse boolean value 'yes'");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { args->GetString("a", "d"); }),
              "Agent: Failed to convert argument 'a' with array type {EStringArray} to scalar type");
    EXPECT_EQ(args->GetInt32("n", -7), 12);
    EXPECT_EQ(*args->GetStringArray("a", fallback), (std::vector<std::string>{"x"}));
}

TEST(CMTLCommandArgsNested, SetSharesGetClones) {
    auto args = CMTLCommandArgs::Create();
    auto inner = CMTLCommandArgs::Create();
    args->SetMtlArgs("job", inner);
    inner->SetString("name", "later");
    const auto read = args->GetMtlArgs("job");
    EXPECT_EQ(read->GetString("name"), "later");
    read->SetString("name", "changed");
    EXPECT_EQ(inner->GetString("name"), "later");
    EXPECT_EQ(args->GetMtlArgs("job")->GetString("name"), "later");
}

TEST(CMTLCommandArgsNested, ArraysCloneTheirElementsBothWays) {
    auto args = CMTLCommandArgs::Create();
    auto element = CMTLCommandArgs::Create();
    element->SetInt32("n", 1);
    args->SetMtlArgsArray("jobs", shared<CMTLCommandArgs::ptr_t>({element, CMTLCommandArgs::Create()}));
    element->SetInt32("n", 2);
    const auto read = args->GetMtlArgsArray("jobs");
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0]->GetInt32("n"), 1);
    (*read)[0]->SetInt32("n", 3);
    EXPECT_EQ((*args->GetMtlArgsArray("jobs"))[0]->GetInt32("n"), 1);
    EXPECT_FALSE((*read)[1]->Contains("n"));
}

TEST(CMTLCommandArgs, CloneCopiesEntriesDeeplyButNotTheBlob) {
    auto args = CMTLCommandArgs::Create();
    auto inner = CMTLCommandArgs::Create();
    inner->SetString("k", "v");
    args->SetMtlArgs("inner", inner);
    args->SetString("s", "x");
    args->AttachBinaryBlob(boost::make_shared<cnt::array_t<char>>(2, 'b'));

    const auto clone = args->Clone();
    EXPECT_FALSE(clone->HasBinaryBlob());
    EXPECT_EQ(clone->GetString("s"), "x");
    inner->SetString("k", "changed");
    EXPECT_EQ(clone->GetMtlArgs("inner")->GetString("k"), "v");
    EXPECT_TRUE(args->HasBinaryBlob());
}

}  // namespace
}  // namespace mtl
