#include <set>
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/files/temp_file_name.h"
#include "CommonLib/files/to_forward_slashes.h"

namespace {

TEST(ToForwardSlashes, JoinsAndTurnsEveryBackslash) {
    EXPECT_EQ(ToForwardSlashes("C:\\dir", "sub\\file"), "C:/dir/sub/file");
    EXPECT_EQ(ToForwardSlashes(L"/tmp/", L"a"), L"/tmp/a");
    EXPECT_EQ(ToForwardSlashes("", "a\\b"), "a/b");
}

TEST(MakeTempFileName, BracedGuidUnderTmpNewEachCall) {
    std::set<std::wstring> names;
    for (int i = 0; i < 50; ++i) {
        const std::wstring name = MakeTempFileName();
        ASSERT_EQ(name.size(), 5u + 38u) << std::string(name.begin(), name.end());
        EXPECT_EQ(name.substr(0, 6), L"/tmp/{");
        EXPECT_EQ(name.back(), L'}');
        EXPECT_EQ(name.find_first_not_of(L"/tmp{}-0123456789abcdef"), std::wstring::npos);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 50u);
}

}  // namespace
