// Log limits and the rotation of a log file: the size threshold, the archive chain, what the
// log object writes into the emptied file, and a rotation that cannot complete.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>
#include <boost/make_shared.hpp>

#include "CommonLib/logging/log.h"
#include "CommonLib/logging/log_file_settings.h"
#include "CommonLib/logging/log_rotation.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/posix_log_file.h"
#include "CommonLib/logging/tests/gunzip_text.h"
#include "CommonLib/threads/errno_exc.h"
#include "tests/support/file_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::gunzip;
using test_support::read_file;
using test_support::write_file;

bool Exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// Sets the process-wide limits for one test and puts the defaults back.
class limits_t {
public:
    limits_t(uint64_t size, uint32_t count) {
        settings().max_size = size;
        settings().max_count = count;
    }
    ~limits_t() {
        settings().max_size = logging::log_file_settings_t::kDefaultMaxSize;
        settings().max_count = logging::log_file_settings_t::kDefaultMaxCount;
    }
    static logging::log_file_settings_t& settings() { return logging::log_file_settings_t::instance(); }
};

class LogRotation : public ::testing::Test {
protected:
    test_support::temp_folder_t folder_{"kavor rotation"};
    const std::string dir_ = folder_.path();
};

}  // namespace

TEST(LogFileSettings, SettersBoundTheirValues) {
    logging::log_file_settings_t settings;
    settings.set_max_count(5000);
    EXPECT_EQ(settings.max_count, 1000u);
    settings.set_max_count(7);
    EXPECT_EQ(settings.max_count, 7u);
    settings.set_max_size(4096);
    EXPECT_EQ(settings.max_size, 1048576u);
    settings.set_max_size(2097152);
    EXPECT_EQ(settings.max_size, 2097152u);
}

TEST(LogFileSettings, LoadedFromTheAgentOptionsFile) {
    test_support::temp_folder_t folder("kavor limits");
    struct case_t {
        const char* content;
        uint64_t size;
        uint32_t count;
    };
    const case_t cases[] = {
        {nullptr, 15728640, 10},
        {"AgentMaxLogCount = 5\n", 15728640, 10},  // the count only with the size
        {"AgentMaxLogSize = 0\nAgentMaxLogCount = 3\n", 0, 3},
        {"AgentMaxLogSize = 2000\n", 2000, 10},
        {"AgentMaxLogSize = 2000\nAgentMaxLogCount = -1\n", 2000, 1000},
        {"AgentMaxLogSize = 2000\nAgentMaxLogCount = 5000\n", 2000, 1000},
    };
    int i = 0;
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.content == nullptr ? "no file" : c.content);
        const std::string path = folder.path() + "/KavorAgentConfig" + std::to_string(i++);
        if (c.content != nullptr) {
            write_file(path, c.content);
        }
        const logging::log_file_settings_t settings = logging::log_file_settings_t::load(path);
        EXPECT_EQ(settings.max_size, c.size);
        EXPECT_EQ(settings.max_count, c.count);
    }
}

TEST_F(LogRotation, RotatesFromExactlyTheLimit) {
    limits_t limits(15728640, 10);
    const std::string path = dir_ + "/KavorTpxSvc.log";
    {
        std::ofstream out(path, std::ios::binary);
        out << std::string(15728640 - 1, 'x');
    }
    const auto file = boost::make_shared<posix::posix_log_file_t>(path);
    EXPECT_FALSE(logging::rotate_log_file(file));
    EXPECT_FALSE(Exists(path + ".gz"));
    file->write("y");
    EXPECT_TRUE(logging::rotate_log_file(file));
    EXPECT_EQ(file->size(), 0u);
    EXPECT_TRUE(gunzip(path + ".gz") == std::string(15728640 - 1, 'x') + "y");

    limits_t off(0, 10);
    file->write(std::string(100, 'z'));
    EXPECT_FALSE(logging::rotate_log_file(file));
}

TEST_F(LogRotation, TheLogObjectAgesTheChainAndResumesItsSession) {
    // A limit whose share between two checks by bytes (256 KiB) is more than 1000 short records
    // write, and a file brought to the limit beside the log object: the check by records shows.
    constexpr uint64_t kLimit = 16u << 20;
    limits_t limits(kLimit, 10);
    const std::string path = dir_ + "/KavorZfsAgent.log";
    const std::string stem = dir_ + "/KavorZfsAgent";
    // Eleven archives: the newest <name>.log.gz and <name>.1 ... <name>.10.log.gz.
    write_file(stem + ".log.gz", "archive 0");
    for (int i = 1; i <= 10; ++i) {
        write_file(stem + "." + std::to_string(i) + ".log.gz", "archive " + std::to_string(i));
    }
    const auto file = boost::make_shared<posix::posix_log_file_t>(path);
    const auto log = boost::make_shared<logging::log_t>(file);
    logging::log_section_t section("zfs", log);
    log->set_session_header({"Program: kavorzfsagent", "PID: 42"});
    log->set_rotation_enabled(true);
    file->write(std::string(kLimit, 'x'));
    for (int i = 0; i < 999; ++i) {
        section.message("line %1", i);
    }
    EXPECT_EQ(read_file(stem + ".log.gz"), "archive 0");  // no check before the 1000th record
    log->write_out();
    const std::string old_content = read_file(path);
    section.message("line 999");

    EXPECT_FALSE(Exists(stem + ".11.log.gz"));
    for (int i = 2; i <= 10; ++i) {
        EXPECT_EQ(read_file(stem + "." + std::to_string(i) + ".log.gz"), "archive " + std::to_string(i - 1));
    }
    EXPECT_EQ(read_file(stem + ".1.log.gz"), "archive 0");
    const std::string archived = gunzip(stem + ".log.gz");
    EXPECT_EQ(archived.compare(0, old_content.size(), old_content), 0);
    EXPECT_NE(archived.find("| line 999\n"), std::string::npos);

    section.message("after");
    log->write_out();
    EXPECT_EQ(test_support::line_bodies(read_file(path)),
              "         | LOG: Resuming log session\n"
              "         | " +
                  std::string(84, '=') +
                  "\n"
                  "         | {\n"
                  "         |   Program: kavorzfsagent\n"
                  "         |   PID: 42\n"
                  "         | }\n"
                  "zfs      | after\n");
    // The resume lines do not count: the next check comes with the 1000th record after the
    // rotation ("after" was the first).
    file->write(std::string(kLimit, 'x'));
    for (int i = 0; i < 997; ++i) {
        section.message("more");
    }
    const std::string before_check = read_file(stem + ".1.log.gz");
    section.message("more");
    EXPECT_TRUE(read_file(stem + ".1.log.gz") == before_check);
    section.message("more");
    EXPECT_TRUE(read_file(stem + ".1.log.gz") != before_check);
}

TEST_F(LogRotation, WithoutRotationFlagNothingIsChecked) {
    limits_t limits(1, 10);
    const std::string path = dir_ + "/a.log";
    const auto log = boost::make_shared<logging::log_t>(boost::make_shared<posix::posix_log_file_t>(path));
    logging::log_section_t section("a", log);
    for (int i = 0; i < 1500; ++i) {
        section.message("x");
    }
    EXPECT_FALSE(Exists(path + ".gz"));
    // The limits setter asks the process log, not this one.
    logging::set_log_file_limits(1, 3);
    EXPECT_FALSE(Exists(path + ".gz"));
    EXPECT_EQ(logging::log_file_settings_t::instance().max_count, 3u);
}

TEST_F(LogRotation, ArchiveUnderALinkNameIsNotFollowed) {
    // A dangling link where the archive goes, or where it is written before it is moved there:
    // following it would create its target. The link is replaced, never followed.
    limits_t limits(1, 0);
    const std::string path = dir_ + "/a.log";
    const std::string target = dir_ + "/created through the link";
    for (const std::string& link : {path + ".gz", path + ".gz.part"}) {
        SCOPED_TRACE(link);
        const auto file = boost::make_shared<posix::posix_log_file_t>(path);
        file->write("content\n");
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        EXPECT_TRUE(logging::rotate_log_file(file));
        EXPECT_FALSE(Exists(target));
        EXPECT_FALSE(Exists(path + ".gz.part"));
        struct stat archive {};
        ASSERT_EQ(::lstat((path + ".gz").c_str(), &archive), 0);
        EXPECT_TRUE(S_ISREG(archive.st_mode));
        EXPECT_EQ(gunzip(path + ".gz"), "content\n");
        EXPECT_EQ(file->size(), 0u);
    }
}

namespace {

// A small tmpfs mounted on a folder of its own for one test; unmounted at the end.
class small_tmpfs_t {
public:
    small_tmpfs_t(const std::string& dir, const char* size) : dir_(dir) {
        ::mkdir(dir.c_str(), 0700);
        mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, size) == 0;
    }
    ~small_tmpfs_t() {
        if (mounted_) {
            ::umount2(dir_.c_str(), MNT_DETACH);
        }
    }
    bool mounted() const { return mounted_; }

private:
    std::string dir_;
    bool mounted_ = false;
};

std::string RandomBytes(size_t size) {
    std::mt19937 random(42);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

}  // namespace

TEST_F(LogRotation, RotationIntoAFullFileSystemKeepsEveryByte) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    struct case_t {
        const char* name;
        size_t log_size;  // random, so the archive is as large
        size_t filler;    // bytes written to fill the file system first
        const char* failure;
    };
    // The archive fails while it is written, or only when zlib's buffered data and trailer go
    // out at the close.
    const case_t cases[] = {
        {"full while writing", 200000, 0, "Cannot add data to the GZ archive"},
        {"full at the close", 6000, 64 * 1024 - 8192, "Cannot close GZ archive"},
    };
    limits_t limits(1000, 10);
    int i = 0;
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mount = dir_ + "/fs" + std::to_string(i++);
        small_tmpfs_t fs(mount, c.log_size > 100000 ? "size=256k" : "size=64k");
        if (!fs.mounted()) {
            GTEST_SKIP() << "tmpfs cannot be mounted here";
        }
        const std::string path = mount + "/KavorTpxSvc.log";
        const std::string content = RandomBytes(c.log_size);
        write_file(path, content);
        if (c.filler != 0) {
            write_file(mount + "/filler", std::string(c.filler, 'f'));
        }
        const auto file = boost::make_shared<posix::posix_log_file_t>(path);
        const std::string what = test_support::what_of([&] { logging::rotate_log_file(file); });
        const std::string trace = "\n--tr:Unable to validate log size limit. Log path: [" + path + "].";
        ASSERT_GE(what.size(), trace.size()) << what;
        EXPECT_EQ(what.substr(what.size() - trace.size()), trace) << what;
        EXPECT_NE(what.find(c.failure), std::string::npos) << what;
        EXPECT_TRUE(read_file(path) == content);
    }
}

namespace {

// Fills the file system of `dir` to its last byte with the file `dir`/filler.
void fill_file_system(const std::string& dir) {
    const std::string path = dir + "/filler";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    for (size_t size = block.size();;) {
        const ssize_t written = ::write(fd, block.data(), size);
        if (written < 0 && errno == ENOSPC && size == 1) {
            break;
        }
        if (written <= 0) {
            ASSERT_EQ(errno, ENOSPC);
            size = size == 1 ? 1 : size / 2;  // the last blocks' bytes
        }
    }
    ::close(fd);
}

// The names in `dir`, sorted.
std::vector<std::string> folder_names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The log at its limit on a full file system with a whole archive chain: each size check's
// rotation fails while the new archive is written, and deletes nothing (no archive aged, no
// cut archive or other file left); the log keeps its content. Once there is room, the rotation
// ages the chain and writes the archive.
TEST_F(LogRotation, AFailedRotationOnAFullFileSystemKeepsTheArchiveChain) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    limits_t limits(50000, 10);
    const std::string mount = dir_ + "/fs";
    small_tmpfs_t fs(mount, "size=256k");
    if (!fs.mounted()) {
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    }
    const std::string path = mount + "/KavorTpxSvc.log";
    const std::string stem = mount + "/KavorTpxSvc";
    const auto archive_name = [&](int i) {
        return i == 0 ? stem + ".log.gz" : stem + "." + std::to_string(i) + ".log.gz";
    };
    for (int i = 0; i <= 10; ++i) {
        write_file(archive_name(i), "archive " + std::to_string(i));
    }
    // Random, so its archive is as large: the archive fails on the full file system, and with the
    // filler gone there is room for it beside the log and the chain.
    const std::string content = RandomBytes(90000);
    write_file(path, content);
    const auto file = boost::make_shared<posix::posix_log_file_t>(path);
    fill_file_system(mount);
    const std::vector<std::string> names = folder_names(mount);

    for (int check = 0; check < 11; ++check) {
        SCOPED_TRACE(check);
        const std::string what = test_support::what_of([&] { logging::rotate_log_file(file); });
        EXPECT_NE(what.find("--tr:Unable to validate log size limit. Log path: [" + path + "]."),
                  std::string::npos)
            << what;
        EXPECT_EQ(folder_names(mount), names);
        for (int i = 0; i <= 10; ++i) {
            EXPECT_TRUE(read_file(archive_name(i)) == "archive " + std::to_string(i)) << i;
        }
        EXPECT_TRUE(read_file(path) == content);
    }

    ASSERT_EQ(::unlink((mount + "/filler").c_str()), 0);
    EXPECT_TRUE(logging::rotate_log_file(file));
    EXPECT_EQ(file->size(), 0u);
    EXPECT_TRUE(gunzip(archive_name(0)) == content);
    for (int i = 1; i <= 10; ++i) {
        EXPECT_TRUE(read_file(archive_name(i)) == "archive " + std::to_string(i - 1)) << i;
    }
    EXPECT_FALSE(Exists(archive_name(11)));
    std::vector<std::string> expected = names;
    expected.erase(std::find(expected.begin(), expected.end(), "filler"));
    EXPECT_EQ(folder_names(mount), expected);
}

// With rotation on, a long run of short records and a burst of long ones (each cut to the
// record bound) both leave every archive and the log within a small margin of the limit: the
// size check follows the bytes written as well as the records.
TEST_F(LogRotation, TheLogRotatesNearItsLimitWhateverItsRecords) {
    constexpr uint64_t kLimit = 1u << 20;
    constexpr uint64_t kMargin = kLimit / 8;
    limits_t limits(kLimit, 1000);
    struct case_t {
        const char* name;
        int records;
        size_t length;
    };
    const case_t cases[] = {
        {"100000 short records", 100000, 200},
        {"a burst of long records", 40, 4u << 20},
    };
    int i = 0;
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = dir_ + "/" + std::to_string(i++);
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        const std::string stem = dir + "/KavorTpxSvc";
        const auto file = boost::make_shared<posix::posix_log_file_t>(stem + ".log");
        const auto log = boost::make_shared<logging::log_t>(file);
        logging::log_section_t section("svc", log);
        log->set_rotation_enabled(true);
        const std::string text(c.length, 'r');
        uint64_t written = 0;
        for (int n = 0; n < c.records; ++n) {
            section.message(text);
            written += std::min<uint64_t>(c.length, logging::log_t::kMaxRecordTextBytes);
        }
        log->write_out();
        int archives = 0;
        for (int n = 0; n <= 1000; ++n) {
            const std::string archive =
                n == 0 ? stem + ".log.gz" : stem + "." + std::to_string(n) + ".log.gz";
            if (!Exists(archive)) {
                break;
            }
            ++archives;
            const uint64_t size = gunzip(archive).size();
            EXPECT_GE(size, kLimit) << archive;
            EXPECT_LE(size, kLimit + kMargin) << archive;
        }
        EXPECT_GE(static_cast<uint64_t>(archives), written / (kLimit + kMargin));
        EXPECT_LE(file->size(), kLimit + kMargin);
    }
}
