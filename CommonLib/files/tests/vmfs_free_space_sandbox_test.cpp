// The VMFS check against a fake /usr/sbin/vmkfstools. The fake is mounted over /usr/sbin only
// inside a child's private mount namespace; the host's /usr/sbin is never changed.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/files/vmfs_free_space.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr int kNoSandbox = 77;

// The two lines of the real tool's output that the check reads.
const char kLabelLine[] = "File system label (if any): ds1";
const char kCapacityLine[] =
    "Capacity 1048576000 (1000 file blocks * 1048576), 524288000 (500 blocks) avail, max supported file "
    "size 69201586814976";
constexpr uint64_t kAvailable = 524288000;

class VmfsFreeSpaceSandbox : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root for a private mount namespace";
        }
        ::mkdir(sbin_.c_str(), 0755);
    }

    // A fake tool that records its argument count and arguments, one a line, and prints `output`.
    void WriteTool(const std::string& output) {
        std::ofstream tool(sbin_ + "/vmkfstools");
        tool << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record_ << "'\ncat <<'END'\n"
             << output << "\nEND\n";
        tool.close();
        ::chmod((sbin_ + "/vmkfstools").c_str(), 0755);
    }

    // Runs `body` in a child whose mount namespace has the fake folder over /usr/sbin and whose
    // working directory is the test folder; gives the child's exit code.
    int InSandbox(const std::function<int()>& body) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0 ||
                ::mount(sbin_.c_str(), "/usr/sbin", nullptr, MS_BIND, nullptr) != 0 ||
                ::chdir(folder_.path().c_str()) != 0) {
                ::_exit(kNoSandbox);
            }
            int code = 100;
            try {
                code = body();
            } catch (...) {
                code = 101;
            }
            ::_exit(code);
        }
        int status = 0;
        while (::waitpid(child, &status, 0) == -1 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The check's result in the sandbox: 1 true, 0 false; skips the test when there is no sandbox.
    int Check(const std::string& volume, uint64_t required) {
        return InSandbox([&] { return util::fs_check_vmfs_free_space(volume, required) ? 1 : 0; });
    }

    std::string Record() const {
        std::ifstream in(record_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    test_support::temp_folder_t folder_{"kavor-vmfs"};
    const std::string sbin_ = folder_.path() + "/sbin";
    const std::string record_ = folder_.path() + "/arguments";
};

}  // namespace

TEST_F(VmfsFreeSpaceSandbox, ComparesTheReportedAvailableBytesWithTheRequiredCount) {
    struct Case {
        const char* name;
        std::string output;
        uint64_t required;
        int result;
    } cases[] = {
        {"nothing required", std::string(kLabelLine) + "\n" + kCapacityLine, 0, 1},
        {"exactly what is there", std::string(kLabelLine) + "\n" + kCapacityLine, kAvailable, 1},
        {"one byte more", std::string(kLabelLine) + "\n" + kCapacityLine, kAvailable + 1, 0},
        {"no label line", kCapacityLine, 0, 0},
        {"no capacity line", kLabelLine, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTool(c.output);
        const int result = Check("/vmfs/volumes/ds1", c.required);
        if (result == kNoSandbox) {
            GTEST_SKIP() << "no private mount namespace here";
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Record(), "2\n-P\n/vmfs/volumes/ds1\n");
    }
}

TEST_F(VmfsFreeSpaceSandbox, VolumeReachesTheToolAsOneArgumentWhateverItHolds) {
    WriteTool(std::string(kLabelLine) + "\n" + kCapacityLine);
    const std::string volume = "/vmfs/volumes/ds1 $(touch m) `touch n` \"q'";
    const int result = Check(volume, 0);
    if (result == kNoSandbox) {
        GTEST_SKIP() << "no private mount namespace here";
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Record(), "2\n-P\n" + volume + "\n");
    EXPECT_NE(::access((folder_.path() + "/m").c_str(), F_OK), 0);
    EXPECT_NE(::access((folder_.path() + "/n").c_str(), F_OK), 0);
}
