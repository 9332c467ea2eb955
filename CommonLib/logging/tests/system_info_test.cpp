#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/logging/system_info.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace {

const std::string kColumn = "         | ";

std::vector<std::string> body_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The block's own lines: what stands between "{" and "}", the two-blank indent removed.
std::vector<std::string> block_of(const std::string& bodies) {
    const std::vector<std::string> lines = body_lines(bodies);
    EXPECT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), kColumn + "{");
    EXPECT_EQ(lines.back(), kColumn + "}");
    std::vector<std::string> block;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i].substr(0, kColumn.size() + 2), kColumn + "  ") << lines[i];
        block.push_back(lines[i].substr(kColumn.size() + 2));
    }
    return block;
}

size_t count_prefixed(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t n = 0;
    for (const auto& line : lines) {
        n += line.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    }
    return n;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    for (const auto& l : lines) {
        if (l == line) {
            return true;
        }
    }
    return false;
}

TEST(SystemInfo, BlockDescribesProgramAndMachine) {
    test_support::log_capture_t capture;
    logging::log_system_info("KavorTpx Service");
    const std::vector<std::string> block = block_of(capture.bodies());
    ASSERT_GE(block.size(), 3u);
    EXPECT_EQ(block[0], "KavorTpx Service");

    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    EXPECT_EQ(block[1], std::string("Path to the executable module: ") + exe);
    EXPECT_EQ(block[2].substr(0, 10), "UTC Time: ");
    EXPECT_TRUE(contains(block, "Executable architecture: 64-bit"));
    EXPECT_TRUE(contains(block, "PID: " + std::to_string(getpid())));
    EXPECT_TRUE(contains(block, "uname"));
    EXPECT_EQ(count_prefixed(block, "  sysname : "), 1u);

    std::vector<std::string> cpuinfo;
    logging::read_proc_lines("/proc/cpuinfo", {"processor"}, cpuinfo);
    ASSERT_FALSE(cpuinfo.empty());
    EXPECT_EQ(count_prefixed(block, "processor"), cpuinfo.size());
    EXPECT_EQ(count_prefixed(block, "model name"), cpuinfo.size());
    EXPECT_EQ(count_prefixed(block, "MemTotal:"), 1u);

    if (geteuid() == 0 && getuid() == 0 && getgid() == 0 && getegid() == 0) {
        EXPECT_EQ(block[block.size() - 2], "User  : r: root(0) e: root(0) s: root(0)");
        EXPECT_EQ(block.back(), "Group : r: root(0) e: root(0) s: root(0)");
    }
}

TEST(SystemInfo, WithoutFirstLineStartsWithTheExecutable) {
    test_support::log_capture_t capture;
    logging::log_system_info();
    const std::vector<std::string> block = block_of(capture.bodies());
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(block[0].substr(0, 31), "Path to the executable module: ");
}

TEST(SystemInfo, IdentityLinesShowEachIdAndNameOrNumber) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "changing the real ids needs root";
    }
    // In a child process, so this one keeps its ids. Real uid nobody, real gid without entry.
    EXPECT_EXIT(
        {
            bool ok = setresgid(4242424, 0, 0) == 0 && setresuid(65534, 0, 0) == 0;
            test_support::log_capture_t capture;
            logging::log_system_info();
            const std::vector<std::string> lines = body_lines(capture.bodies());
            ok = ok && lines.size() > 3 &&
                 lines[lines.size() - 3] == kColumn + "  User  : r: " + logging::get_user_name(65534) +
                                                "(65534) e: root(0) s: root(0)" &&
                 lines[lines.size() - 2] == kColumn + "  Group : r: 4242424(4242424) e: root(0) s: root(0)";
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ReadProcLines, TakesLinesByKeyIgnoringCase) {
    test_support::temp_folder_t folder("kavor proc lines");
    const std::string path = folder.path() + "/cpuinfo";
    std::ofstream(path) << "processor\t: 0\nvendor_id\t: X\n\nMODEL NAME\t: Y\nprocessor\t: 1\nflags\t: a b";

    std::vector<std::string> out{"kept"};
    logging::read_proc_lines(path, {"processor", "model name"}, out);
    EXPECT_EQ(out, (std::vector<std::string>{"kept", "processor\t: 0", "MODEL NAME\t: Y", "processor\t: 1"}));

    out.clear();
    logging::read_proc_lines(path, {}, out);
    EXPECT_EQ(out, (std::vector<std::string>{"processor\t: 0", "vendor_id\t: X", "MODEL NAME\t: Y",
                                             "processor\t: 1", "flags\t: a b"}));

    out.clear();
    logging::read_proc_lines(folder.path() + "/missing", {}, out);
    EXPECT_TRUE(out.empty());
}

TEST(AccountNames, IdWithoutEntryShowsItsNumber) {
    EXPECT_EQ(logging::get_user_name(0), "root");
    EXPECT_EQ(logging::get_group_name(0), "root");
    EXPECT_EQ(logging::get_user_name(4242424), "4242424");
    EXPECT_EQ(logging::get_group_name(4242424), "4242424");
}

}  // namespace
