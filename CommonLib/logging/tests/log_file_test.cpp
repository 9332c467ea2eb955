// The log file receiver and the way from a log path to it: directory and file modes, the
// alternative folder, alternative names when the file is held, compression for rotation.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/file_locked_exc.h"
#include "CommonLib/files/system_calls.h"
#include "CommonLib/logging/log_file_creation.h"
#include "CommonLib/logging/posix_log_file.h"
#include "CommonLib/logging/tests/gunzip_text.h"
#include "CommonLib/text/zip_writer.h"
#include "CommonLib/threads/errno_exc.h"
#include "tests/support/file_text.h"
#include "tests/support/system_calls_override.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::gunzip;
using test_support::mode_of;
using test_support::read_file;
using test_support::write_file;

// A child process holding an exclusive flock on a file until destroyed.
class lock_holder_t {
public:
    explicit lock_holder_t(const std::string& path) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release_[1]);  // else the read below never sees the end
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
            const char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 1 : 0;
            (void)::write(ready[1], &ok, 1);
            char byte = 0;
            (void)::read(release_[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char ok = 0;
        locked_ = ::read(ready[0], &ok, 1) == 1 && ok == 1;
        ::close(ready[0]);
    }
    ~lock_holder_t() {
        if (pid_ > 0) {
            ::close(release_[1]);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    bool locked() const { return locked_; }

private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
    bool locked_ = false;
};

class LogFile : public ::testing::Test {
protected:
    test_support::temp_folder_t folder_{"kavor log file"};
    const std::string dir_ = folder_.path();
    const std::string alternative_ = dir_ + "/alternative/KavorBackup/";
};

}  // namespace

TEST(LogFileNames, IndexedNames) {
    struct case_t {
        const char* path;
        const char* name;
    };
    const case_t cases[] = {
        {"a.LOG", "a_1.LOG"}, {"a.log", "a_1.log"},       {"a.txt", "a.txt_1.log"},       {"a.", "a_1"},
        {"a", "a_1.log"},     {"/x.d/a", "/x.d/a_1.log"}, {"/v/Svc.log", "/v/Svc_1.log"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(logging::make_indexed_log_name(c.path, "1"), c.name);
    }
    EXPECT_EQ(logging::make_log_file_name("/v/Svc.log", 0), "/v/Svc.log");
    EXPECT_EQ(logging::make_log_file_name("/v/Svc.log", 999), "/v/Svc_999.log");

    std::string out = "unchanged";
    EXPECT_FALSE(posix::get_alternative_log_path("KavorTpxSvc.log", out));
    EXPECT_EQ(out, "unchanged");
    EXPECT_TRUE(posix::get_alternative_log_path("/var/log/KavorBackup/KavorTpxSvc.log", out));
    EXPECT_EQ(out, "/tmp/KavorBackup/KavorTpxSvc.log");
    EXPECT_TRUE(posix::get_alternative_log_path("/a.log", out));
    EXPECT_EQ(out, "/tmp/KavorBackup/a.log");
    EXPECT_EQ(posix::make_alternative_log_path("perf.bin"), "/tmp/KavorBackup/perf.bin");
}

TEST_F(LogFile, HeldNamesGiveWayToIndexedOnes) {
    const std::string path = dir_ + "/KavorTpxSvc.log";
    lock_holder_t first(path);
    ASSERT_TRUE(first.locked());
    EXPECT_EQ(logging::open_log_file_unlocked(path, false)->path(), dir_ + "/KavorTpxSvc_1.log");
    lock_holder_t second(dir_ + "/KavorTpxSvc_1.log");
    ASSERT_TRUE(second.locked());
    const auto receiver = logging::open_log_file_unlocked(path, false);
    EXPECT_EQ(receiver->path(), dir_ + "/KavorTpxSvc_2.log");
    // A second receiver in this process is refused like another process.
    const std::string held = dir_ + "/KavorTpxSvc_2.log";
    EXPECT_EQ(test_support::what_of<exc::file_locked_exc_t>([&] {
                  posix::posix_log_file_t again(held);
              }).compare(0, held.size() + 18, "File [" + held + "] is locked."),
              0);
}

TEST_F(LogFile, PreparationSetsTheModes) {
    struct case_t {
        mode_t before;
        bool touched;
    };
    for (const case_t c : {case_t{0600, true}, case_t{0664, false}, case_t{0777, true}}) {
        SCOPED_TRACE(c.before);
        const std::string path = dir_ + "/m" + std::to_string(c.before) + "/sub/a.log";
        ASSERT_EQ(::mkdir((dir_ + "/m" + std::to_string(c.before)).c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((dir_ + "/m" + std::to_string(c.before) + "/sub").c_str(), 0700), 0);
        write_file(path, "old");
        ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
        struct stat before {};
        ::stat(path.c_str(), &before);
        logging::prepare_log_file(path);
        EXPECT_EQ(mode_of(path), 0664u);
        EXPECT_EQ(read_file(path), "old");
        struct stat after {};
        ::stat(path.c_str(), &after);
        EXPECT_EQ(
            after.st_ctim.tv_nsec == before.st_ctim.tv_nsec && after.st_ctim.tv_sec == before.st_ctim.tv_sec,
            !c.touched);
    }
    // A missing directory is made with its parents and 02775.
    const std::string deep = dir_ + "/new/deeper/b.log";
    logging::prepare_log_file(deep);
    EXPECT_EQ(mode_of(dir_ + "/new"), 02775u);
    EXPECT_EQ(mode_of(dir_ + "/new/deeper"), 02775u);
    EXPECT_EQ(mode_of(deep), 0664u);
}

TEST_F(LogFile, OpeningAppendsAfterTheLastByte) {
    const std::string path = dir_ + "/a.log";
    write_file(path, "first\n");
    {
        posix::posix_log_file_t file(path);
        EXPECT_EQ(file.size(), 6u);
        file.write("second\n");
    }
    EXPECT_EQ(read_file(path), "first\nsecond\n");
}

TEST_F(LogFile, UnusablePathFallsBackToTheAlternativeFolder) {
    write_file(dir_ + "/file", "x");
    const std::string blocked = dir_ + "/file/logs/KavorTpxSvc.log";  // a file where a folder must be
    std::list<std::string> messages;
    const auto receiver = logging::create_log_file(blocked, false, messages, alternative_);
    ASSERT_TRUE(receiver) << messages.front();
    EXPECT_EQ(receiver->path(), alternative_ + "KavorTpxSvc.log");
    EXPECT_EQ(mode_of(dir_ + "/alternative/KavorBackup"), 02770u);
    // Made there with 0664 (before the umask), not 0666.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(mode_of(alternative_ + "KavorTpxSvc.log"), 0664u & ~mask);
    EXPECT_TRUE(messages.empty());

    // A list whose every path fails takes the alternative name from its first path.
    const std::list<std::string> paths = {dir_ + "/file/a/First.log", dir_ + "/file/b/Second.log"};
    EXPECT_EQ(logging::resolve_log_path(paths, alternative_), alternative_ + "First.log");
    EXPECT_EQ(logging::resolve_log_path(std::list<std::string>{dir_ + "/file/a/x.log", dir_ + "/ok.log"},
                                        alternative_),
              dir_ + "/ok.log");
    // Without a directory part there is no alternative: the preparation's error passes on.
    EXPECT_EQ(test_support::what_of<posix::errno_exc_t>([&] { logging::resolve_log_path("", alternative_); }),
              posix::get_errno_text(ENOENT) + "\nCannot create a log file.");
}

TEST_F(LogFile, AlternativeFolderOfAnotherOwnerIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "handing a folder to another user needs root";
    }
    write_file(dir_ + "/file", "x");
    const std::string blocked = dir_ + "/file/logs/KavorTpxSvc.log";
    const std::string folder = dir_ + "/alternative/KavorBackup";
    struct case_t {
        const char* name;
        std::function<void()> plant;
    };
    const case_t cases[] = {
        {"another owner",
         [&] {
             ASSERT_EQ(::mkdir(folder.c_str(), 0770), 0);
             ASSERT_EQ(::chown(folder.c_str(), 12345, 12345), 0);
         }},
        {"writable by others",
         [&] {
             ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
             ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
         }},
        {"a link to a folder",
         [&] {
             ASSERT_EQ(::mkdir((dir_ + "/elsewhere").c_str(), 0700), 0);
             ASSERT_EQ(::symlink((dir_ + "/elsewhere").c_str(), folder.c_str()), 0);
         }},
    };
    ASSERT_EQ(::mkdir((dir_ + "/alternative").c_str(), 0755), 0);
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        std::list<std::string> messages;
        EXPECT_FALSE(logging::create_log_file(blocked, false, messages, alternative_));
        EXPECT_EQ(messages,
                  (std::list<std::string>{"Error: Failed to initialize log [" + blocked + "].",
                                          "Error: Alternative log folder [" + folder +
                                              "] is not a directory of this user closed to others."}));
        EXPECT_NE(::access((alternative_ + "KavorTpxSvc.log").c_str(), F_OK), 0);
        ::unlink(folder.c_str());
        ::rmdir(folder.c_str());
    }
}

TEST_F(LogFile, NofollowRefusesALinkAndTriesNoOtherName) {
    // A file of the superuser's that nobody else may read, and a link to it put at a log path:
    // the refusal leaves the file's mode and content as they were.
    const std::string target = dir_ + "/target.log";
    const std::string link = dir_ + "/link.log";
    write_file(target, "secret");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    std::list<std::string> messages;
    EXPECT_FALSE(logging::create_log_file(link, true, messages, alternative_));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages.front(), "Error: Failed to initialize log [" + link + "].");
    EXPECT_EQ(messages.back(), "Error: " + posix::get_errno_text(ELOOP) +
                                   "\nPOSIX: Failed to create or open file [" + link + "].");
    EXPECT_NE(::access((dir_ + "/link_1.log").c_str(), F_OK), 0);
    EXPECT_NE(::access((alternative_ + "link.log").c_str(), F_OK), 0);
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(read_file(target), "secret");
    // Without it the link is followed.
    EXPECT_EQ(logging::open_log_file_unlocked(link, false)->path(), link);
}

TEST_F(LogFile, EmptyListFailsWithTwoErrorLines) {
    std::list<std::string> messages;
    EXPECT_FALSE(logging::create_log_file(std::list<std::string>(), false, messages, alternative_));
    EXPECT_EQ(messages, (std::list<std::string>{"Error: Failed to initialize log [n/a].",
                                                "Error: Log paths list is empty."}));
}

namespace {

std::vector<ssize_t> g_reads;

ssize_t counting_read(int fd, void* buffer, size_t count) {
    const ssize_t n = posix::real_system_calls().read(fd, buffer, count);
    g_reads.push_back(n);
    return n;
}

}  // namespace

TEST_F(LogFile, CompressingHandsOverMebibyteBlocksAndEmptiesTheLockedFile) {
    const std::string path = dir_ + "/big.log";
    std::string content(2621440, '\0');  // 2.5 MiB
    for (size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>('a' + (i * 7) % 26);
    }
    write_file(path, content);
    const auto file = boost::make_shared<posix::posix_log_file_t>(path);
    const auto writer = boost::make_shared<util::zip_writer_t>(path + ".gz", 9);
    {
        test_support::system_calls_override_t calls;
        calls->read = &counting_read;
        g_reads.clear();
        file->compress_to(writer);
    }
    // Three blocks for the writer; the third read meets the end, and the next one reads nothing.
    EXPECT_EQ(g_reads, (std::vector<ssize_t>{1048576, 1048576, 524288, 0, 0}));
    EXPECT_EQ(file->size(), 0u);
    EXPECT_TRUE(gunzip(path + ".gz") == content);
    EXPECT_EQ(test_support::what_of<exc::file_locked_exc_t>([&] {
                  posix::posix_log_file_t again(path);
              }).compare(0, path.size() + 18, "File [" + path + "] is locked."),
              0);
    file->write("next\n");
    file->write_out();
    EXPECT_EQ(read_file(path), "next\n");
}
