#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CommonLib/threads/process_info.h"

namespace {

using posix::proc::SMemoryMapping;

TEST(ReadSelfMaps, DescribesTheOwnExecutableAndPseudoPaths) {
    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    struct stat exe_stat {};
    ASSERT_EQ(stat(exe, &exe_stat), 0);

    bool code = false;
    bool stack = false;
    for (const SMemoryMapping& m : posix::proc::read_self_maps()) {
        EXPECT_LT(m.start, m.end);
        if (m.path == exe && (m.permissions & SMemoryMapping::kExecutable) != 0) {
            code = true;
            EXPECT_EQ(m.permissions, SMemoryMapping::kReadable | SMemoryMapping::kExecutable);  // r-xp
            EXPECT_EQ(m.inode, exe_stat.st_ino);
            EXPECT_EQ(m.device, exe_stat.st_dev);
        }
        if (m.path == "[stack]") {
            stack = true;
            EXPECT_EQ(m.permissions, SMemoryMapping::kReadable | SMemoryMapping::kWritable);  // rw-p
            EXPECT_EQ(m.inode, 0u);
        }
    }
    EXPECT_TRUE(code);
    EXPECT_TRUE(stack);
}

}  // namespace
