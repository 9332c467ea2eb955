// The snapshot operations that run the zfs tool, against a recording zfs first on PATH.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "agents/zfs/tests/fake_zfs_tool.h"
#include "agents/zfs/zfs_snapshot.h"
#include "tests/support/what_of.h"

namespace zfssupport {
namespace {

using calls_t = std::vector<std::vector<std::string>>;
using test_support::what_of;

TEST(CZfsSnapshotTool, EachOperationPassesExactlyItsArgumentsAsSeparateWords) {
    test_support::fake_zfs_tool_t zfs;
    CZfsSnapshot::Rollback("d", "s");
    CZfsSnapshot::Clone("d", "s", "t");
    CZfsSnapshot::Hold("tag", "d", "s");
    CZfsSnapshot::Release("tag", "d", "s");
    CZfsSnapshot::EstimateSendSize("d", "b", "i");
    CZfsSnapshot::EstimateSendSize("d", "b", "");
    CZfsSnapshot::Clone("a b", "it's; x", "$(t)");
    EXPECT_EQ(zfs.calls(), (calls_t{{"rollback", "d@s"},
                                    {"clone", "d@s", "t"},
                                    {"hold", "tag", "d@s"},
                                    {"release", "tag", "d@s"},
                                    {"send", "-P", "-v", "-n", "-i", "d@b", "d@i"},
                                    {"send", "-P", "-v", "-n", "d@b"},
                                    {"clone", "a b@it's; x", "$(t)"}}));
}

TEST(CZfsSnapshotTool, TheEstimateIsTheSecondWordOfTheFirstSizeLine) {
    const struct {
        const char* output;
        uint64_t size;
    } cases[] = {
        {"full\td@s\t10216\nsize\t10216\n", 10216},
        {"incremental\tb\td@i\t512\nsize\t512\nsize\t7\n", 512},
        {"full\td@s\t10216\n", 0},
        {"", 0},
        {"size\nsize   42\n", 42},  // a "size" without a number is skipped
        {"sizes\t9\nSize\t8\n", 0},
    };
    test_support::fake_zfs_tool_t zfs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        zfs.set_output(c.output);
        EXPECT_EQ(CZfsSnapshot::EstimateSendSize("d", "s", ""), c.size);
    }
}

TEST(CZfsSnapshotTool, AnEstimateThatIsNoNumberFailsWithThePlainNames) {
    test_support::fake_zfs_tool_t zfs;
    zfs.set_output("size\tabc\n");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { CZfsSnapshot::EstimateSendSize("d", "b", "i"); }),
              "Cannot convert string value to unsigned integer. Given string: [abc].\nFailed to get estimate "
              "size for "
              "ZFS snapshot send. Base snapshot [b], incremental snapshot [i] from the dataset [d].");
}

TEST(CZfsSnapshotTool, AFailingToolGivesItsErrorOutputThenTheContext) {
    test_support::fake_zfs_tool_t zfs;
    zfs.set_error("cannot open 'd@s': dataset does not exist");
    zfs.set_exit_code(1);
    const struct {
        std::function<void()> call;
        const char* context;
    } cases[] = {
        {[] { CZfsSnapshot::Rollback("d", "s"); },
         "Failed to rollback ZFS snapshot [s] for the dataset [d]."},
        {[] { CZfsSnapshot::Clone("d", "s", "t"); },
         "Failed to clone ZFS snapshot [s] from the dataset [d] to dataset [t]."},
        {[] { CZfsSnapshot::Hold("k", "d", "s"); }, "Failed to hold ZFS snapshot [s] for the dataset [d]."},
        {[] { CZfsSnapshot::Release("k", "d", "s"); },
         "Failed to release ZFS snapshot [s] for the dataset [d]."},
        {[] { CZfsSnapshot::EstimateSendSize("d", "s", ""); },
         "Failed to get estimate size for ZFS snapshot send. Base snapshot [s], incremental snapshot [] from "
         "the "
         "dataset [d]."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.context);
        const std::string what = what_of<exc::runtime_exc_t>(c.call);
        EXPECT_EQ(what.rfind("cannot open 'd@s': dataset does not exist\n", 0), 0u) << what;
        EXPECT_NE(what.find("--tr:Child process has failed. Exit code: [1]."), std::string::npos) << what;
        const std::string tail = std::string("\n") + c.context;
        ASSERT_GE(what.size(), tail.size());
        EXPECT_EQ(what.substr(what.size() - tail.size()), tail);
    }
}

}  // namespace
}  // namespace zfssupport
