#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include "CommonLib/threads/process_info.h"
#include "tests/support/temp_folder.h"

namespace {

using posix::proc::SMemoryMapping;

const posix::proc::SMemoryMapping* FindMapping(const std::vector<posix::proc::SMemoryMapping>& maps,
                                               const void* address) {
    const auto at = reinterpret_cast<uint64_t>(address);
    for (const auto& m : maps) {
        if (m.start <= at && at < m.end) {
            return &m;
        }
    }
    return nullptr;
}

// A child that runs `exe` with `argv0` as its first argument until killed. The constructor
// returns once the child has replaced its image (the close-on-exec pipe reaches its end).
class running_child_t {
public:
    running_child_t(const std::string& exe, const std::string& argv0) {
        int pipe_fds[2];
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            char* const argv[] = {const_cast<char*>(argv0.c_str()), const_cast<char*>("1000"), nullptr};
            ::execv(exe.c_str(), argv);
            ::_exit(127);
        }
        ::close(pipe_fds[1]);
        char byte = 0;
        while (::read(pipe_fds[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::close(pipe_fds[0]);
    }
    ~running_child_t() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

bool Holds(const std::vector<boost::shared_ptr<posix::proc::SProcessInfo>>& found, pid_t pid,
           const std::string& exe) {
    return std::any_of(found.begin(), found.end(),
                       [&](const boost::shared_ptr<posix::proc::SProcessInfo>& p) {
                           return p && p->process_id == pid && p->exe_path == exe;
                       });
}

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

TEST(ReadSelfMaps, PermissionBitsFollowTheLetters) {
    struct case_t {
        const char* name;
        int protection;
        int sharing;
        uint32_t bits;
    };
    using m = posix::proc::SMemoryMapping;
    const case_t cases[] = {
        {"r-xp", PROT_READ | PROT_EXEC, MAP_PRIVATE, m::kReadable | m::kExecutable},
        {"rw-s", PROT_READ | PROT_WRITE, MAP_SHARED, m::kReadable | m::kWritable | m::kShared},
        {"---p", PROT_NONE, MAP_PRIVATE, 0},
    };
    const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        void* area = ::mmap(nullptr, size, c.protection, c.sharing | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(area, MAP_FAILED);
        const auto maps = posix::proc::read_self_maps();
        const posix::proc::SMemoryMapping* found = FindMapping(maps, area);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->permissions, c.bits);
        ::munmap(area, size);
    }
}

TEST(ReadSelfMaps, AnonymousMappingHasNoPath) {
    void* anonymous = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(anonymous, MAP_FAILED);
    const auto maps = posix::proc::read_self_maps();
    const posix::proc::SMemoryMapping* plain = FindMapping(maps, anonymous);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->path, "");
    EXPECT_EQ(plain->inode, 0u);
    ::munmap(anonymous, 4096);
}

TEST(EnumProcesses, FindsAChildByItsArgumentOrItsExecutable) {
    test_support::temp_folder_t folder("kavor procs");
    const std::string exe = folder.path() + "/kavor-sleeper";
    boost::filesystem::copy_file("/bin/sleep", exe);
    boost::filesystem::permissions(exe, boost::filesystem::owner_all);

    struct case_t {
        const char* name;
        std::string argv0;
        std::string asked;
    };
    const case_t cases[] = {
        {"bare name, full path as argument", exe, "kavor-sleeper"},
        {"full path, full path as argument", exe, exe},
        {"bare name, other argument", "renamed", "kavor-sleeper"},
        {"full path, other argument", "renamed", exe},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        running_child_t child(exe, c.argv0);
        ASSERT_GT(child.pid(), 0);
        const auto found = posix::proc::enum_processes(c.asked);
        EXPECT_TRUE(Holds(found, child.pid(), exe));
        EXPECT_FALSE(Holds(posix::proc::enum_processes("kavor-sleep"), child.pid(), exe));
    }
}
