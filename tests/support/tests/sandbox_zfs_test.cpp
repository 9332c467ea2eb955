// zfs-fuse's daemon runs outside the sandbox and mounts there: a dataset it mounts below the
// sandbox's TMPDIR is usable inside, unmounts and mounts from inside, and goes with the sandbox.
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/zfs/tool_runner.h"
#include "tests/support/sandbox.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zfs_test_environment.h"

namespace {

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// Reads the mount table as this process sees it, outside the sandbox. Each row yields its source
// and mount point, and getline drops the remaining fields so that the next read starts on a new
// row.
bool mounted_at_or_below(const std::string& folder) {
    std::ifstream table("/proc/self/mounts");
    std::string source, point;
    std::string rest;
    while (table >> source >> point && std::getline(table, rest)) {
        std::string plain;
        for (std::size_t i = 0; i < point.size(); ++i) {
            // The table writes a space, tab, newline or backslash in a mount point as a backslash
            // and three octal digits: \040 is character 32, a space. Left undecoded, a path with a
            // space would not match. The size check keeps the three digits within the string.
            if (point[i] == '\\' && i + 3 < point.size()) {
                plain += static_cast<char>(std::stoi(point.substr(i + 1, 3), nullptr, 8));
                i += 3;
            } else {
                plain += point[i];
            }
        }
        // The added slash keeps siblings out: for /tmp/a, /tmp/a/b matches and /tmp/ab does not.
        if (plain == folder || plain.rfind(folder + "/", 0) == 0) {
            return true;
        }
    }
    return false;
}

TEST(SandboxZfs, DatasetMountedByTheDaemonBelowTmpdirServesInsideAndGoesWithTheSandbox) {
    const auto& zfs = test_support::zfs_test_environment_t::get();
    // Asked before availability, so that a broken fixture fails the test instead of skipping it.
    if (zfs.is_fixture_fault()) {
        FAIL() << zfs.unavailable_reason();
    }
    if (!zfs.is_available()) {
        GTEST_SKIP() << zfs.unavailable_reason();
    }
    const auto& sandbox = test_support::sandbox_environment_t::get();
    if (!sandbox.is_available()) {
        GTEST_SKIP() << sandbox.unavailable_reason();
    }
    // The pool is made inside and destroyed by the sandbox's end: both within this test's turn.
    const int turn = zfs.lock_test_turn();
    test_support::temp_folder_t base("kavor sandbox zfs");
    test_support::sandbox_options_t options;
    options.zfs = true;
    options.env = {{"TMPDIR", base.path()}};
    // Inside bash, $1 is the fixture script, and sed takes the pool name from its tab-separated
    // pool line. The script prints three lines: TMPDIR, the pool and the file's content. The check
    // after umount shows that the file lives in the dataset and not in the folder beneath the
    // mount.
    const test_support::sandbox_run_t run = test_support::run_in_sandbox(
        {"/bin/bash", "-c",
         "set -e\n"
         "pool=$(bash \"$1\" pool-create -- \"$TMPDIR\" | sed -n 's/^pool\\t//p')\n"
         "/sbin/zfs create \"$pool/data\"\n"
         "mountpoint=$(/sbin/zfs get -H -o value mountpoint \"$pool/data\")\n"
         "echo \"$TMPDIR\"\n"
         "echo \"$pool\"\n"
         "echo 'written inside' >\"$mountpoint/file\"\n"
         "/sbin/zfs umount \"$pool/data\"\n"
         "[ ! -e \"$mountpoint/file\" ]\n"
         "/sbin/zfs mount \"$pool/data\"\n"
         "cat \"$mountpoint/file\"",
         "zfs-in-sandbox", test_support::zfs_test_environment_t::fixture_script()},
        options);
    ASSERT_EQ(run.code, 0) << run.describe() << "\n" << run.out;
    const std::vector<std::string> lines = split_lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines[2], "written inside");

    // The pool belongs to the sandbox's script outside, whose pid names the run folder.
    const std::string folder = lines[0].substr(lines[0].rfind('/') + 1);
    // The pid stands between the first and the last dot: in run.4711.ab they are at 3 and 8, so 4
    // characters from position 4 give 4711, and the pool has to start with kvt_4711_.
    const std::string owner = folder.substr(folder.find('.') + 1, folder.rfind('.') - folder.find('.') - 1);
    EXPECT_EQ(lines[1].rfind("kvt_" + owner + "_", 0), 0u) << lines[1] << " is not owned by " << owner;
    const zfsstandin::tool_result_t pools = zfsstandin::run_tool("/sbin/zpool", {"list", "-H", "-o", "name"});
    EXPECT_EQ(pools.out.find(lines[1]), std::string::npos) << "the pool outlived the sandbox";
    // The base folder object still exists here, so a mount that is gone was not removed by its
    // destructor.
    EXPECT_FALSE(mounted_at_or_below(base.path()));
    std::ifstream entries(lines[0]);
    EXPECT_FALSE(entries.good()) << lines[0] << " outlived the sandbox";
    ::close(turn);
}

}  // namespace
