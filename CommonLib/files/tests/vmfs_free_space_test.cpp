#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "CommonLib/files/vmfs_free_space.h"
#include "tests/support/temp_folder.h"

namespace {

// Sets PATH for one test and puts the old value back.
class path_guard_t {
public:
    explicit path_guard_t(const std::string& value) {
        const char* old = ::getenv("PATH");
        had_ = old != nullptr;
        old_ = had_ ? old : "";
        ::setenv("PATH", value.c_str(), 1);
    }
    ~path_guard_t() {
        if (had_) {
            ::setenv("PATH", old_.c_str(), 1);
        } else {
            ::unsetenv("PATH");
        }
    }

private:
    bool had_ = false;
    std::string old_;
};

}  // namespace

TEST(VmfsVolume, IsThePathUpToTheSeparatorAfterTheDatastoreRoot) {
    struct Case {
        const char* path;
        bool found;
        const char* volume;
    } cases[] = {
        {"/vmfs/volumes/ds1/vm/disk", true, "/vmfs/volumes/ds1"},
        {"/VMFS/Volumes/ds1", true, "/VMFS/Volumes/ds1"},
        {"/vmfs/volumes/ds1\\vm", true, "/vmfs/volumes/ds1"},
        {"/vmfs/volumes/", true, "/vmfs/volumes/"},
        {"/vmfs/volumes", false, "untouched"},
        {"/data/vmfs/volumes/ds1", false, "untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string volume = "untouched";
        EXPECT_EQ(util::fs_get_vmfs_volume(c.path, volume), c.found);
        EXPECT_EQ(volume, c.volume);
    }
}

TEST(VmfsFreeSpace, IsFalseWithoutPerlOnTheSearchPath) {
    test_support::temp_folder_t empty("kavor-no-perl");
    path_guard_t path(empty.path());
    EXPECT_FALSE(util::fs_check_vmfs_free_space("/vmfs/volumes/ds1", 0));
}

TEST(VmfsFreeSpace, IsFalseWithoutTheHostTool) {
    if (::access("/usr/sbin/vmkfstools", F_OK) == 0) {
        GTEST_SKIP() << "this host has /usr/sbin/vmkfstools";
    }
    EXPECT_FALSE(util::fs_check_vmfs_free_space("/vmfs/volumes/ds1", 0));
}
