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

using strings_t = std::vector<std::string>;

TEST(CMTLCommandArgsDump, ShowsEachEntryOnItsLines) {
    struct Case {
        const char* what;
        std::function<void(CMTLCommandArgs&)> fill;
        std::string dump;
    };
    const Case cases[] = {
        {"no entries", [](CMTLCommandArgs&) {}, ""},
        {"password only",
         [](CMTLCommandArgs& a) {
             a.SetPassword("pw", "secret");
             a.SetPasswordArray("pws", boost::make_shared<strings_t>(1, "secret"));
         },
         ""},
        {"string", [](CMTLCommandArgs& a) { a.SetString("a", "x"); }, "  (EString) a = x\n"},
        {"empty string", [](CMTLCommandArgs& a) { a.SetString("a", ""); }, "  (EString) a = <empty>\n"},
        {"empty array", [](CMTLCommandArgs& a) { a.SetStringArray("l", strings_t()); },
         "  (EStringArray) l = <empty>\n"},
        {"array in one row",
         [](CMTLCommandArgs& a) {
             a.SetStringArray("k", strings_t{"a", "bb", "ccc"});
         },
         "  (EStringArray) k =\n  {\n    a,   bb,  ccc \n  }\n"},
        {"nested",
         [](CMTLCommandArgs& a) {
             auto inner = CMTLCommandArgs::Create();
             inner->SetString("x", "1");
             inner->SetString("y", "2");
             a.SetMtlArgs("n", inner);
         },
         "  (EMtlArgs) n = {EMtlArgs: 2 kvps}\n"},
        {"nested array",
         [](CMTLCommandArgs& a) {
             auto inner = CMTLCommandArgs::Create();
             inner->SetString("x", "1");
             a.SetMtlArgsArray("n", boost::make_shared<std::vector<CMTLCommandArgs::ptr_t>>(1, inner));
         },
         "  (EMtlArgsArray) n =\n  {\n    {EMtlArgs: 1 kvps} \n  }\n"},
        {"byte values by size",
         [](CMTLCommandArgs& a) {
             a.SetBase64("b", "foobar");
             a.SetBlob("c", "abc");
             a.SetBinaryBlob("d", std::vector<char>{'x'});
             a.SetBlobArray("e", boost::make_shared<strings_t>(1, "abcd"));
         },
         "  (EBase64) b = {EBase64: 8 bytes}\n  (EBlob) c = {EBlob: 3 bytes}\n"
         "  (EBinaryBlob) d = {EBinaryBlob: 4 bytes}\n  (EBlobArray) e =\n  {\n    {EBlob: 4 bytes} \n  }\n"},
        {"texts unescaped", [](CMTLCommandArgs& a) { a.SetString("q", "\"~\"\t"); },
         "  (EString) q = \"~\"\t\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto args = CMTLCommandArgs::Create();
        c.fill(*args);
        EXPECT_EQ(args->Dump(), c.dump);
    }
}

// 74 columns of cells per row: two 37-wide cells fit, 38-wide cells one each.
TEST(CMTLCommandArgsDump, WrapsRowsByTheLongestElement) {
    const std::string e35(35, 'x');
    const std::string e36(36, 'y');
    auto args = CMTLCommandArgs::Create();
    args->SetStringArray("a", strings_t{e35, e35, "z"});
    args->SetStringArray("b", strings_t{e36, e36});
    EXPECT_EQ(args->Dump(),
              "  (EStringArray) a =\n  {\n"
              "    " +
                  e35 + ", " + e35 +
                  ",\n"
                  "    z" +
                  std::string(35, ' ') +
                  "\n  }\n"
                  "  (EStringArray) b =\n  {\n"
                  "    " +
                  e36 +
                  ",\n"
                  "    " +
                  e36 + " \n  }\n");
}

CMTLCommandArgs::ptr_t jobs_args(const std::string& count) {
    auto args = CMTLCommandArgs::Create();
    args->SetString("jobs.Count", count);
    args->SetString("jobs[0].name", "a");
    args->SetString("JOBS[1].name", "b");
    args->SetInt32("jobs[1].size", 5);
    args->SetString("other", "ignored");
    return args;
}

TEST(CMTLCommandArgsInnerArray, RebuildsSetsFromIndexedKeys) {
    const auto sets = jobs_args("2")->GetInnerArrayWithPrefix("jobs");
    ASSERT_EQ(sets->size(), 2u);
    EXPECT_EQ(*(*sets)[0]->GetKeys(), (strings_t{"name"}));
    EXPECT_EQ((*sets)[0]->GetString("name"), "a");
    EXPECT_EQ(*(*sets)[1]->GetKeys(), (strings_t{"name", "size"}));
    EXPECT_EQ((*sets)[1]->GetString("name"), "b");
    EXPECT_EQ((*sets)[1]->GetType("size"), EInt32);

    auto sparse = CMTLCommandArgs::Create();
    sparse->SetString("jobs.Count", "3");
    sparse->SetString("jobs[x].name", "first");
    const auto taken_as_zero = sparse->GetInnerArrayWithPrefix("jobs");
    ASSERT_EQ(taken_as_zero->size(), 3u);
    EXPECT_EQ((*taken_as_zero)[0]->GetString("name"), "first");
    EXPECT_TRUE((*taken_as_zero)[2]->GetKeys()->empty());
}

TEST(CMTLCommandArgsInnerArray, CountWithoutANumberGivesNoSets) {
    for (const char* count : {"0", "x"}) {
        SCOPED_TRACE(count);
        auto args = CMTLCommandArgs::Create();
        args->SetString("jobs.Count", count);
        EXPECT_TRUE(args->GetInnerArrayWithPrefix("jobs")->empty());
    }
}

TEST(CMTLCommandArgsInnerArray, RefusesBadCountsIndexesAndKeys) {
    const std::string context = "CMTLCommandArgs::GetInnerArrayWithPrefix(): ";
    struct Case {
        const char* what;
        std::function<CMTLCommandArgs::ptr_t()> args;
        const char* prefix;
        std::string message;
    };
    const auto with = [](const std::string& count, const std::string& key) {
        return [count, key] {
            auto args = CMTLCommandArgs::Create();
            args->SetString("jobs.Count", count);
            args->SetString(key, "v");
            return args;
        };
    };
    const Case cases[] = {
        {"no count", [] { return CMTLCommandArgs::Create(); }, "jobs",
         context + "Failed to extract array of arguments with prefix 'jobs'."},
        {"count of other case", with("1", "x"), "Jobs",
         context + "Failed to extract array of arguments with prefix 'Jobs'."},
        {"negative count", [] { return jobs_args("-1"); }, "jobs", context + "Incorrect <count: -1> value."},
        {"count above the limit", with("65537", "x"), "jobs", context + "Incorrect <count: 65537> value."},
        {"huge count", with("2147483647", "x"), "jobs", context + "Incorrect <count: 2147483647> value."},
        {"index at the count", with("2", "jobs[2].name"), "jobs",
         context + "Array index out of a range. Count = 2, FullKeyName = 'jobs[2].name'."},
        {"negative index", with("2", "jobs[-1].name"), "jobs",
         context + "Array index out of a range. Count = 2, FullKeyName = 'jobs[-1].name'."},
        {"empty index", with("2", "jobs[].name"), "jobs",
         "CMTLCommandArgs::ExtractIndexAndKeyName(3): Full name has incorrect format."},
        {"no dot", with("2", "jobs[0]name"), "jobs",
         "CMTLCommandArgs::ExtractIndexAndKeyName(1): Full name has incorrect format."},
        {"dotted prefix",
         [] {
             auto args = CMTLCommandArgs::Create();
             args->SetString("a.jobs.Count", "1");
             args->SetString("a.jobs[0].x", "v");
             return args;
         },
         "a.jobs", "CMTLCommandArgs::ExtractIndexAndKeyName(2): Full name has incorrect format."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto args = c.args();
        EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { args->GetInnerArrayWithPrefix(c.prefix); }), c.message);
    }
    auto nested_count = CMTLCommandArgs::Create();
    nested_count->SetStringArray("jobs.Count", strings_t{"1"});
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { nested_count->GetInnerArrayWithPrefix("jobs"); }),
              "Agent: Failed to convert argument 'jobs.Count' with array type {EStringArray} to scalar type");

    auto at_limit = CMTLCommandArgs::Create();
    at_limit->SetString("jobs.Count", std::to_string(CMTLCommandArgs::kMaxInnerArrayCount));
    EXPECT_EQ(at_limit->GetInnerArrayWithPrefix("jobs")->size(),
              static_cast<size_t>(CMTLCommandArgs::kMaxInnerArrayCount));
}

TEST(CMTLCommandArgsPrefixes, SelectKeysUnderAPrefixIgnoringCase) {
    auto args = CMTLCommandArgs::Create();
    args->SetString("job.name", "a");
    args->SetString("JOB.size", "1");
    args->SetString("jobs.x", "no");
    args->SetString("job", "no");

    EXPECT_EQ(*args->GetArgsWithPrefix("job")->GetKeys(), (strings_t{"JOB.size", "job.name"}));
    const auto inner = args->GetInnerArgsWithPrefix("job");
    EXPECT_EQ(*inner->GetKeys(), (strings_t{"name", "size"}));
    EXPECT_EQ(inner->GetString("size"), "1");
}

TEST(CMTLCommandArgsPrefixes, SetArgsWithPrefixReplacesWhereMergeKeeps) {
    auto source = CMTLCommandArgs::Create();
    source->SetString("name", "new");
    source->SetString("extra", "e");

    auto prefixed = CMTLCommandArgs::Create();
    prefixed->SetString("job.name", "old");
    prefixed->SetArgsWithPrefix(*source, "job");
    EXPECT_EQ(*prefixed->GetKeys(), (strings_t{"job.extra", "job.name"}));
    EXPECT_EQ(prefixed->GetString("job.name"), "new");

    auto merged = CMTLCommandArgs::Create();
    merged->SetString("name", "old");
    merged->Merge(*source);
    EXPECT_EQ(*merged->GetKeys(), (strings_t{"extra", "name"}));
    EXPECT_EQ(merged->GetString("name"), "old");

    prefixed->SetArgsWithPrefix(*prefixed, "p");
    EXPECT_EQ(*prefixed->GetKeys(), (strings_t{"job.extra", "job.name", "p.job.extra", "p.job.name"}));
}

TEST(CMTLCommandArgsMove, ReplacesTheTargetByADeepCopy) {
    auto inner = CMTLCommandArgs::Create();
    inner->SetString("k", "v");
    auto source = CMTLCommandArgs::Create();
    source->SetMtlArgs("inner", inner);
    auto target = CMTLCommandArgs::Create();
    target->SetString("gone", "x");
    auto blob = boost::make_shared<cnt::array_t<char>>(1, 'b');
    target->AttachBinaryBlob(blob);

    CMTLCommandArgs::Move(target, source);
    EXPECT_EQ(*target->GetKeys(), (strings_t{"inner"}));
    EXPECT_EQ(*source->GetKeys(), (strings_t{"inner"}));
    EXPECT_EQ(target->TakeBinaryBlob(), blob);
    inner->SetString("k", "changed");
    EXPECT_EQ(target->GetMtlArgs("inner")->GetString("k"), "v");

    CMTLCommandArgs::Move(source, source);
    EXPECT_EQ(*source->GetKeys(), (strings_t{"inner"}));
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { CMTLCommandArgs::Move(nullptr, nullptr); }),
              "CMTLCommandArgs::Move(): Incorrect parameter <target: {null}>");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { CMTLCommandArgs::Move(target, nullptr); }),
              "CMTLCommandArgs::Move(): Incorrect parameter <source: {null}>");
}

TEST(CMTLCommandArgs, RemoveOfAnAbsentKeyDoesNothing) {
    auto args = CMTLCommandArgs::Create();
    EXPECT_TRUE(args->GetKeys()->empty());
    args->Remove("none");
    args->SetString("k", "v");
    args->Remove("K");
    args->Remove("k");
    EXPECT_TRUE(args->GetKeys()->empty());
}

}  // namespace
}  // namespace mtl
