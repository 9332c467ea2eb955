#include <functional>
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

TEST(MtlArgTypeNames, EveryNameMapsToItsNumberAndBack) {
    const std::vector<std::string> names = {
        "EVar",          "EString",        "EPassword",     "EBoolean",    "EInt16",       "EUInt16",
        "EInt32",        "EUInt32",        "EInt64",        "EUInt64",     "EGuid",        "EBase64",
        "EBlob",         "EBinaryBlob",    "EMtlArgs",      "EDouble",     "EDateTime",    "EVarArray",
        "EStringArray",  "EPasswordArray", "EBooleanArray", "EInt16Array", "EUInt16Array", "EInt32Array",
        "EUInt32Array",  "EInt64Array",    "EUInt64Array",  "EGuidArray",  "EBase64Array", "EBlobArray",
        "EMtlArgsArray", "EDoubleArray",   "EDateTimeArray"};
    for (size_t number = 0; number < names.size(); ++number) {
        SCOPED_TRACE(names[number]);
        EXPECT_EQ(CMTLCommandArgs::TypeFromName(names[number]), static_cast<EMTLArgType>(number));
        EXPECT_EQ(CMTLCommandArgs::TypeToName(static_cast<EMTLArgType>(number)), names[number]);
    }
    EXPECT_EQ(CMTLCommandArgs::TypeFromName("EBinaryBlob"), 13);
}

TEST(MtlArgTypeNames, UnknownNamesAndNumbersFail) {
    for (const char* name : {"estring", "EString ", "", "EMTLArgs"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { CMTLCommandArgs::TypeFromName(name); }),
                  "Agent: Failed to convert string representation of argument type into enum representation");
    }
    for (const int number : {33, -1}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(what_of<exc::runtime_exc_t>(
                      [&] { CMTLCommandArgs::TypeToName(static_cast<EMTLArgType>(number)); }),
                  "Agent: Failed to convert enum representation of argument type into string representation");
    }
}

TEST(MtlArgTypeNames, ClassifiesArraysAndNestedKinds) {
    struct Case {
        EMTLArgType type;
        bool array;
        bool nested;
    };
    const Case cases[] = {
        {EVar, false, false},          {EBinaryBlob, false, false},
        {EMtlArgs, false, true},       {EDateTime, false, false},
        {EVarArray, true, false},      {EMtlArgsArray, true, true},
        {EDateTimeArray, true, false}, {static_cast<EMTLArgType>(33), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        EXPECT_EQ(CMTLCommandArgs::IsArrayType(c.type), c.array);
        EXPECT_EQ(CMTLCommandArgs::IsNestedType(c.type), c.nested);
    }
}

TEST(CMTLCommandArgs, IteratesKeysInByteOrderAndKeepsCaseApart) {
    auto args = CMTLCommandArgs::Create();
    args->SetString("B", "1");
    args->SetString("a", "2");
    args->SetString("A1", "3");
    args->SetString("name", "lower");
    args->SetString("Name", "upper");
    EXPECT_EQ(*args->GetKeys(), (std::vector<std::string>{"A1", "B", "Name", "a", "name"}));
    EXPECT_EQ(args->GetString("Name"), "upper");
    EXPECT_EQ(args->GetString("name"), "lower");
    EXPECT_TRUE(args->Contains("A1"));
    EXPECT_FALSE(args->Contains("a1"));
}

TEST(CMTLCommandArgs, BinaryBlobStaysBesideTheEntries) {
    auto args = CMTLCommandArgs::Create();
    EXPECT_FALSE(args->HasBinaryBlob());

    args->AttachBinaryBlob(boost::make_shared<cnt::array_t<char>>());
    EXPECT_FALSE(args->HasBinaryBlob()) << "a blob of no bytes counts as none";

    auto blob = boost::make_shared<cnt::array_t<char>>(3, 'x');
    args->AttachBinaryBlob(blob);
    args->SetString("k", "v");
    args->Clear();
    EXPECT_FALSE(args->Contains("k"));
    EXPECT_TRUE(args->HasBinaryBlob());

    const CMTLCommandArgs::blob_ptr_t taken = args->TakeBinaryBlob();
    EXPECT_EQ(taken, blob) << "the bytes are shared, not copied";
    EXPECT_FALSE(args->HasBinaryBlob());
    EXPECT_FALSE(args->TakeBinaryBlob());
}

TEST(CMTLCommandArgs, GetTypeOfAnAbsentKeyFails) {
    auto args = CMTLCommandArgs::Create();
    args->SetInt32("n", 1);
    EXPECT_EQ(args->GetType("n"), EInt32);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { args->GetType("m"); }), "Agent: Argument 'm' does not exist");
}

TEST(CMTLCommandArgs, ExtractsIndexAndKeyNameOfFullNames) {
    struct Case {
        const char* full_name;
        int index;
        const char* key_name;
    };
    const Case cases[] = {
        {"items[2].name", 2, "name"}, {"a[1].b.c", 1, "b.c"}, {"items[x].name", 0, "name"},
        {"items[ -3].n", -3, "n"},    {"[7].", 7, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.full_name);
        int index = 99;
        std::string key_name;
        CMTLCommandArgs::ExtractIndexAndKeyName(c.full_name, index, key_name);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(key_name, c.key_name);
    }
}

TEST(CMTLCommandArgs, RejectsMalformedFullNamesWithTheirCode) {
    struct Case {
        const char* full_name;
        int code;
    };
    const Case cases[] = {
        {"items[2]name", 1}, {"items2].name", 1},  {"items[2.name", 1}, {"", 1},
        {"a.b[1].c", 2},     {"items.name[2]", 2}, {"a]b[.c", 2},       {"items[].name", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.full_name);
        int index = 99;
        std::string key_name = "unchanged";
        EXPECT_EQ(what_of<exc::runtime_exc_t>(
                      [&] { CMTLCommandArgs::ExtractIndexAndKeyName(c.full_name, index, key_name); }),
                  "CMTLCommandArgs::ExtractIndexAndKeyName(" + std::to_string(c.code) +
                      "): Full name has incorrect format.");
        EXPECT_EQ(index, 99);
        EXPECT_EQ(key_name, "unchanged");
    }
}

TEST(SMTLArgValue, ConstructorsSetTheShapeFlagsAndType) {
    const SMTLArgValue none;
    EXPECT_FALSE(none.isArray);
    EXPECT_FALSE(none.isNested);
    EXPECT_EQ(none.type, EVar);
    EXPECT_TRUE(none.IsEmpty());

    const SMTLArgValue array(EInt32Array, boost::make_shared<std::vector<std::string>>());
    EXPECT_TRUE(array.isArray);
    EXPECT_FALSE(array.isNested);
    EXPECT_TRUE(array.IsEmpty()) << "an empty element vector carries nothing";

    const SMTLArgValue nested(CMTLCommandArgs::Create());
    EXPECT_EQ(nested.type, EMtlArgs);
    EXPECT_FALSE(nested.IsEmpty()) << "a nested set is content even without entries";

    const SMTLArgValue nested_array(boost::make_shared<std::vector<CMTLCommandArgs::ptr_t>>());
    EXPECT_TRUE(nested_array.isArray);
    EXPECT_TRUE(nested_array.isNested);
    EXPECT_EQ(nested_array.type, EMtlArgsArray);
    EXPECT_TRUE(nested_array.IsEmpty());
}

TEST(SMTLArgValue, CopyIsDeepAndMoveLeavesADefaultValue) {
    auto inner = CMTLCommandArgs::Create();
    inner->SetString("k", "source");
    SMTLArgValue source(inner);

    SMTLArgValue copy(source);
    copy.nested->SetString("k", "copy");
    EXPECT_EQ(inner->GetString("k"), "source");
    EXPECT_NE(copy.nested, source.nested);

    auto elements = boost::make_shared<std::vector<CMTLCommandArgs::ptr_t>>(1, inner);
    const SMTLArgValue nested_array(elements);
    SMTLArgValue assigned;
    assigned = nested_array;
    (*assigned.nestedArray)[0]->SetString("k", "assigned");
    EXPECT_EQ(inner->GetString("k"), "source");

    const SMTLArgValue array(EStringArray, boost::make_shared<std::vector<std::string>>(1, "x"));
    SMTLArgValue array_copy = array;
    array_copy.array->push_back("y");
    EXPECT_EQ(array.array->size(), 1u);

    SMTLArgValue moved = std::move(source);
    EXPECT_EQ(moved.nested, inner);
    EXPECT_FALSE(source.isArray);
    EXPECT_FALSE(source.isNested);
    EXPECT_EQ(source.type, EVar);
    EXPECT_TRUE(source.text.empty());
    EXPECT_FALSE(source.nested);
}

// Each reading path names the entry's own type in its text.
TEST(CMTLCommandArgs, ShapeChecksNameTheKeyAndTheStoredType) {
    auto args = CMTLCommandArgs::Create();
    args->SetStringArray("list", std::vector<std::string>{"a"});
    args->SetString("text", "x");
    args->SetMtlArgs("set", CMTLCommandArgs::Create());
    args->SetMtlArgsArray("sets", boost::make_shared<std::vector<CMTLCommandArgs::ptr_t>>());

    struct Case {
        const char* what;
        std::function<void()> call;
        const char* message;
    };
    const Case cases[] = {
        {"string of array", [&] { args->GetString("list"); },
         "Agent: Failed to convert argument 'list' with array type {EStringArray} to scalar type"},
        {"array of string", [&] { args->GetStringArray("text"); },
         "Agent: Failed to convert argument 'text' with scalar type {EString} to array type"},
        {"string of nested", [&] { args->GetString("set"); },
         "Agent: Failed to convert nested arguments 'set' into scalar type"},
        {"array of nested array", [&] { args->GetStringArray("sets"); },
         "Agent: Failed to convert nested arguments 'sets' into scalar type"},
        {"nested of string", [&] { args->GetMtlArgs("text"); },
         "Agent: Failed to convert argument 'text' with type {EString} to nested arguments"},
        {"nested of nested array", [&] { args->GetMtlArgs("sets"); },
         "Agent: Failed to convert argument 'sets' with array type {EMtlArgsArray} to scalar type"},
        {"nested array of nested", [&] { args->GetMtlArgsArray("set"); },
         "Agent: Failed to convert argument 'set' with scalar type {EMtlArgs} to array type"},
        {"nested array of array", [&] { args->GetMtlArgsArray("list"); },
         "Agent: Failed to convert argument 'list' with type {EStringArray} to nested arguments"},
        {"absent", [&] { args->GetMtlArgsArray("none"); }, "Agent: Argument 'none' does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(what_of<exc::runtime_exc_t>(c.call), c.message);
    }
}

TEST(CMTLCommandArgs, ShapeCheckOfAnUnnamedTypeFailsWithTheTypeNameText) {
    auto args = CMTLCommandArgs::Create();
    args->SetValue("odd", "x", static_cast<EMTLArgType>(40));
    EXPECT_EQ(args->GetString("odd"), "x");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { args->GetStringArray("odd"); }),
              "Agent: Failed to convert enum representation of argument type into string representation");
}

}  // namespace
}  // namespace mtl
