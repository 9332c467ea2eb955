/*
 * Checks trimming, affixes, replacement and splitting of strings, and a string type that holds a
 * text in a narrow and a wide form and converts between them on demand. The string functions are
 * pure apart from the split, which adds to a vector the caller passes. The string type keeps a
 * converted form, so its checks depend on the order of the calls.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/text/str_t.h"
#include "CommonLib/text/string_split.h"
#include "CommonLib/text/trimming_and_affixes.h"

// Only the ends are trimmed, by a set of characters: from "  key =" the blanks on the left and the
// equals sign and blank on the right go, whatever their order.
TEST(StrTrim, BothEndsOfTheSet) {
    struct Case {
        const char* text;
        const char* set;
        const char* trimmed;
    } cases[] = {
        {"  key =", " \t=", "key"}, {" \t\r\n", " \t\r\n", ""}, {"abc", "", "abc"}, {"xaxbx", "x", "axb"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(util::str_trim(c.text, c.set), c.trimmed);
        // Copying char by char makes a correct wide string here because the table holds ASCII
        // only.
        const std::string t(c.text), s(c.set), r(c.trimmed);
        EXPECT_EQ(util::wstr_trim(std::wstring(t.begin(), t.end()), std::wstring(s.begin(), s.end())),
                  std::wstring(r.begin(), r.end()));
    }
    EXPECT_EQ(util::str_trim_left("xxa", "x"), "a");
    EXPECT_EQ(util::wstr_trim_right(L"axx", L"x"), L"a");
}

TEST(StrAffixes, CaseInsensitiveAndLengthChecked) {
    EXPECT_TRUE(util::str_ends_with_nocase("a.LOG", ".log"));
    // The suffix has four characters and the text one, so the length must be compared first;
    // otherwise the comparison would start before the text.
    EXPECT_FALSE(util::str_ends_with_nocase("g", ".log"));
    EXPECT_TRUE(util::str_starts_with_nocase("NFS3://x", "nfs3://"));
    EXPECT_TRUE(util::str_starts_with_nocase("abc", "AB", 2));
    EXPECT_TRUE(util::wstr_starts_with_nocase(L"\\\\?\\unc\\x", L"\\\\?\\UNC"));
    EXPECT_TRUE(util::wstr_ends_with_nocase(L"DIR\\", L"\\"));
}

// The blank between a and b survives, since trimming stops at the first character outside the set
// on either side.
TEST(StrTrim, TabsAndBlanksAroundInnerBlanks) {
    EXPECT_EQ(util::str_trim("\t a b \t", " \t"), "a b");
    EXPECT_EQ(util::str_trim("   ", " \t"), "");
    EXPECT_EQ(util::str_trim(" a ", ""), " a ");
    EXPECT_EQ(util::str_trim_left("", "x"), "");
    EXPECT_EQ(util::wstr_trim_left(L"  a ", L""), L"  a ");
}

// When the affix is absent the text comes back whole, so the result alone does not tell whether
// something was removed. An empty affix counts as present and also leaves the text unchanged.
TEST(StrAffixes, RemovedOnlyWhenPresent) {
    struct Case {
        const char* text;
        const char* affix;
        bool starts;
        bool ends;
        const char* without_prefix;
        const char* without_suffix;
    } cases[] = {
        {"Content-Type", "content-", true, false, "Type", "Content-Type"},
        {"a.TXT", ".txt", false, true, "a.TXT", "a"},
        {"ab", "abc", false, false, "ab", "ab"},
        {"Key-Name", "key-", true, false, "Name", "Key-Name"},
        {"xx", "X", true, true, "x", "x"},
        {"abc", "", true, true, "abc", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.affix);
        EXPECT_EQ(util::str_starts_with_nocase(c.text, c.affix), c.starts);
        EXPECT_EQ(util::str_ends_with_nocase(c.text, c.affix), c.ends);
        EXPECT_EQ(util::str_remove_prefix_nocase(c.text, c.affix), c.without_prefix);
        EXPECT_EQ(util::str_remove_suffix_nocase(c.text, c.affix), c.without_suffix);
        const std::string t(c.text), a(c.affix), p(c.without_prefix), x(c.without_suffix);
        const std::wstring wt(t.begin(), t.end()), wa(a.begin(), a.end());
        EXPECT_EQ(util::wstr_remove_prefix_nocase(wt, wa), std::wstring(p.begin(), p.end()));
        EXPECT_EQ(util::wstr_remove_suffix_nocase(wt, wa), std::wstring(x.begin(), x.end()));
    }
}

// Matches are consumed from the left: aaa holds aa at 0 and at 1, but the first match uses up the
// second, which leaves ba and not ab.
TEST(StrReplaceAll, LeftToRightWithoutOverlaps) {
    EXPECT_EQ(util::str_replace_all("a.b.c", ".", "::"), "a::b::c");
    EXPECT_EQ(util::str_replace_all("aaa", "aa", "b"), "ba");
    EXPECT_EQ(util::str_replace_all("", "a", "b"), "");
    EXPECT_EQ(util::wstr_replace_all(L"aaa", L"aa", L"b"), L"ba");
}

// Each a becomes aa once, giving six letters. An empty replacement deletes the pattern, while an
// empty pattern matches nothing and leaves the text alone.
TEST(StrReplaceAll, ReplacementIsNotSearchedAgain) {
    EXPECT_EQ(util::str_replace_all("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(util::str_replace_all("a-b-c", "-", ""), "abc");
    EXPECT_EQ(util::str_replace_all("abc", "", "x"), "abc");
    EXPECT_EQ(util::wstr_replace_all(L"x/y", L"/", L"\\"), L"x\\y");
}

// With the flag set, leading and inner empty parts are kept, but a separator at the end adds no
// empty part: a,b, gives two parts, and an empty text gives none. Without the flag no empty part
// is reported.
TEST(StrSplit, EmptyPartsFollowTheFlag) {
    struct Case {
        const char* text;
        bool keep_empty;
        std::vector<std::string> parts;
    } cases[] = {{"a,b,", true, {"a", "b"}},
                 {",a", true, {"", "a"}},
                 {"a,,b", true, {"a", "", "b"}},
                 {",a,,b,", false, {"a", "b"}},
                 {"", true, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The vector starts with an entry of its own, which must still come first afterwards:
        // str_split appends and does not clear.
        std::vector<std::string> parts{"kept"};
        util::str_split(c.text, ",", parts, c.keep_empty);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.parts.begin(), c.parts.end());
        EXPECT_EQ(parts, expected);
    }
}

// The objects are const, yet HasWide turns from false to true after GetUtf16, so the converted
// form is stored inside a const object. The first HasWide check must therefore come before the
// conversion.
TEST(StrT, FormsAreComputedOnDemandAndKept) {
    const util::str_t narrow(std::string("/tmp/a"));
    EXPECT_FALSE(narrow.HasWide());
    EXPECT_EQ(narrow.GetUtf16(), L"/tmp/a");
    EXPECT_TRUE(narrow.HasWide());

    const util::str_t wide(std::wstring(L"/tmp/\u00e4"));
    EXPECT_EQ(wide.GetUtf8(), "/tmp/\xc3\xa4");

    // The byte 0xFF can start no UTF-8 sequence. Construction accepts it, and the error comes only
    // when the wide form is asked for.
    const util::str_t broken(std::string("\xff"));
    try {
        broken.GetUtf16();
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        const std::string what = e.what();
        // Only the trace line is searched for, because the message of the failed conversion stands
        // before it.
        EXPECT_NE(what.find("\n--tr:Failed to get Utf16 string."), std::string::npos) << what;
    }
    // The failed conversion leaves the object usable: the narrow text is unchanged and no wide
    // form is recorded.
    EXPECT_EQ(broken.GetUtf8(), "\xff");
    EXPECT_FALSE(broken.HasWide());

    // One operand is narrow and the other wide, so ordering and joining have to bring both to a
    // common form.
    const util::str_t a(std::string("a"));
    const util::str_t b(std::wstring(L"b"));
    EXPECT_TRUE(util::str_t_less()(a, b));
    EXPECT_FALSE(util::str_t_less()(b, a));
    EXPECT_EQ((a + b).GetUtf8(), "ab");
    EXPECT_TRUE(util::str_t_less_nocase()(util::str_t(std::string("A")), util::str_t(std::string("b"))));
}
