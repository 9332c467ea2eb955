/*
 * Drives the hold registry against a temporary folder: tags are added, read back and removed by
 * snapshot number, and the files on disk are checked alongside. A second test takes the shared and
 * exclusive locks and provokes a failure to create the folder.
 */
#include "platform/zfs/hold_registry.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace zfsstandin {
namespace {

class HoldRegistryTest : public ::testing::Test {
protected:
    // Must stay declared before folder_, which is initialised from it.
    test_support::temp_folder_t temp_{"kavor holds"};
    const std::string folder_ = temp_.path();
};

std::vector<std::string> tags(const std::vector<hold_tag_t>& holds) {
    std::vector<std::string> tags;
    for (const auto& h : holds) {
        tags.push_back(h.tag + "@" + std::to_string(h.time));
    }
    return tags;
}

TEST_F(HoldRegistryTest, KeepsAnyTagOfASnapshotOldestFirstUntilRemoved) {
    // The registry folder does not exist yet; tags of other snapshots stay apart.
    const hold_registry_t registry(folder_ + "/run/holds");
    EXPECT_TRUE(registry.read(42).empty());
    registry.add(42, "keep me", 200);
    registry.add(42, "../../escape\nline", 100);
    registry.add(42, "b", 200);
    registry.add(7, "other", 1);
    // At equal times the tag decides: "b" comes before "keep me" although it was added later.
    EXPECT_EQ(tags(registry.read(42)),
              (std::vector<std::string>{"../../escape\nline@100", "b@200", "keep me@200"}));
    // Tags are file names in hexadecimal: every file lands in its snapshot's folder.
    std::size_t files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder_)) {
        if (e.is_regular_file()) {
            ++files;
            // A "/" or ".." taken literally from a tag would put a file at another depth. A .lock
            // file would fail here as well, so adding and reading leave none behind.
            EXPECT_EQ(e.path().parent_path().parent_path(), folder_ + "/run/holds") << e.path();
        }
    }
    EXPECT_EQ(files, 4u);

    registry.remove(42, "keep me");
    registry.remove(42, "not held");  // nothing to remove is no error
    EXPECT_EQ(tags(registry.read(42)), (std::vector<std::string>{"../../escape\nline@100", "b@200"}));
    registry.remove(42, "b");
    registry.remove(42, "../../escape\nline");
    EXPECT_TRUE(registry.read(42).empty());
    // Removing the last tag takes the snapshot's folder along.
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/run/holds/42"));
    EXPECT_EQ(tags(registry.read(7)), std::vector<std::string>{"other@1"});
}

TEST_F(HoldRegistryTest, LocksCreateTheFolderOrFailPlainly) {
    const hold_registry_t registry(folder_ + "/holds");
    {
        // The shared locks end with this block, before the exclusive one is asked for below.
        const auto shared = registry.shared();
        const auto also_shared = registry.shared();  // readers share
        EXPECT_TRUE(std::filesystem::exists(folder_ + "/holds/.lock"));
    }
    const auto exclusive = registry.exclusive();
    // Relies on .lock being a regular file by now, so no folder can be made below it.
    const hold_registry_t blocked(folder_ + "/holds/.lock/below");  // a file where a folder must be
    EXPECT_THROW(blocked.shared(), tool_error_t);
    EXPECT_THROW(blocked.add(1, "t", 1), tool_error_t);
}

}  // namespace
}  // namespace zfsstandin
