/*
 * Checks a writer of gzip archives that works on an open descriptor or on a path. Successful
 * archives are expanded by the system's gzip tool and compared with the bytes written, so the
 * format is judged by another program. The failure tests compare the exception lines, or the log
 * when the writer is destroyed, and use /dev/full to get a disk that is always full.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/text/zip_writer.h"
#include "CommonLib/threads/errno_exc.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

// Declared here for posix_spawnp, which passes the environment of this process on to gzip.
extern char** environ;

namespace {

class ZipWriter : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // The bytes the system's gzip tool expands `path` to; fails the test when gzip does.
    std::string Gunzip(const std::string& path) const {
        // The name is the same for each call, so a second call in one test overwrites the first
        // expansion.
        const std::string out = Path("expanded");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output goes straight into the file, so there is no pipe that has to
        // be drained while gzip runs.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        const char* argv[] = {"gzip", "-dc", path.c_str(), nullptr};
        pid_t pid = 0;
        const int spawned =
            posix_spawnp(&pid, "gzip", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawnp returns its error number as the result and does not report it through
        // errno.
        EXPECT_EQ(spawned, 0);
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        // gzip exits with a nonzero status for a damaged or cut-off archive. EXPECT only records
        // that, so whatever was expanded is still returned.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "gzip status " << status;
        std::ifstream in(out, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    test_support::temp_folder_t folder_{"zip-writer"};
    // Must stay below folder_: members are initialised in the order of declaration, and this one
    // reads the path of the folder.
    const boost::filesystem::path dir_{folder_.path()};
};

// Bytes that compress, but not to nothing.
std::string Chunk(size_t size, unsigned seed) {
    // The sequence of mt19937 is fixed by the standard, so the same seed gives the same bytes in
    // each run.
    std::mt19937 random(seed);
    std::string chunk(size, '\0');
    for (char& c : chunk) {
        // Eight letters, a to h, carry three bits of choice per byte, so the data shrinks but
        // still fills zlib's buffers.
        c = static_cast<char>('a' + random() % 8);
    }
    return chunk;
}

// The lines of the exception that `f` raises.
template <typename F>
std::vector<std::string> failure_lines(F f) {
    std::vector<std::string> lines;
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const exc::exc_base_t& e) {
        for (const auto& line : e.lines()) {
            // Trace lines get the prefix they have in what(), which keeps them apart from message
            // lines in the expected lists.
            lines.push_back((line.is_trace ? "--tr:" : "") + line.text);
        }
    }
    return lines;
}

}  // namespace

TEST_F(ZipWriter, ArchiveOnADescriptorExpandsToTheBytesWritten) {
    const std::string path = Path("log.gz");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::string written;
    {
        util::zip_writer_t zip(fd, path, 9);
        for (unsigned i = 0; i < 3; ++i) {
            // Three different chunks of 1 MiB, so lost, repeated or swapped chunks would show in
            // the comparison.
            const std::string chunk = Chunk(1048576, i);
            zip.Write(chunk.data(), static_cast<int>(chunk.size()));
            written += chunk;
        }
        zip.Write(nullptr, 0);  // nothing to add is no error
        zip.Close();
        zip.Close();  // closed once only
        // A write after Close raises, with the cause on the first line and the archive's name on
        // the second.
        EXPECT_EQ(failure_lines([&] { zip.Write("x", 1); }),
                  (std::vector<std::string>{"The GZ archive is already closed.",
                                            "Cannot add data to the GZ archive [" + path + "]."}));
    }
    EXPECT_EQ(Gunzip(path), written);
}

TEST_F(ZipWriter, ArchiveOnAPathIsCompletedByTheDestructor) {
    const std::string path = Path("by-path.gz");
    {
        // The pointer is the only owner, so the end of the block destroys the writer. Without that
        // the file could still lack buffered data and the trailer when gzip reads it.
        const auto zip = boost::make_shared<util::zip_writer_t>(path, 1);
        zip->Write("hello ", 6);
        zip->Write("world", 5);
    }
    EXPECT_EQ(Gunzip(path), "hello world");
}

TEST_F(ZipWriter, OpenFailuresNameTheDescriptorOrThePath) {
    // A negative descriptor is refused at construction, unlike a number that merely is not open at
    // the moment.
    EXPECT_EQ(failure_lines([] { util::zip_writer_t(-1, "x", 9); }),
              (std::vector<std::string>{"Bad file descriptor",
                                        "--tr:Failed to create zip writer from file descriptor: -1"}));
    // The parent folders do not exist, so the file cannot be created; errno 2 is ENOENT.
    const std::string missing = Path("no/such/dir.gz");
    EXPECT_EQ(failure_lines([&] { util::zip_writer_t(missing, 9); }),
              (std::vector<std::string>{"No such file or directory",
                                        "Failed to open GZ archive [" + missing + "]. Errno: 2"}));
}

// A full disk shows when compressed data reaches the file: in Write for a large write, and
// only in Close for data that zlib still held.
TEST_F(ZipWriter, FullDiskFailsInWriteOrCloseAndNeverPassesSilently) {
    // Opening /dev/full works, and each write to it fails with ENOSPC.
    const int small_fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(small_fd, 0);
    util::zip_writer_t small(small_fd, "/dev/full", 9);
    // Three bytes stay in zlib's buffers, so this call succeeds and the error has to come from
    // Close.
    small.Write("abc", 3);
    try {
        small.Close();
        ADD_FAILURE() << "a truncated archive was reported complete";
    } catch (const posix::errno_exc_t& e) {
        // The error code -1 in the message is zlib's Z_ERRNO: the cause is in errno, which the
        // exception carries as its own code.
        EXPECT_EQ(e.get_error_code(), ENOSPC);
        EXPECT_STREQ(e.what(),
                     "No space left on device\nError code: -1\nCannot close GZ archive [/dev/full].");
    }

    const int large_fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(large_fd, 0);
    util::zip_writer_t large(large_fd, "/dev/full", 0);  // level 0: every byte reaches the file
    const std::string chunk = Chunk(1048576, 7);
    try {
        large.Write(chunk.data(), static_cast<int>(chunk.size()));
        ADD_FAILURE() << "a write to a full disk was accepted";
    } catch (const posix::errno_exc_t& e) {
        EXPECT_EQ(e.get_error_code(), ENOSPC);
        EXPECT_STREQ(e.what(), "No space left on device\nCannot add data to the GZ archive [/dev/full].");
    }
    // zlib keeps its error: later writes fail too instead of carrying on.
    EXPECT_EQ(failure_lines([&] { large.Write("x", 1); }).back(),
              "Cannot add data to the GZ archive [/dev/full].");
    // Close raises as well, so a caller that swallowed the exception of Write still learns that
    // the archive is incomplete.
    EXPECT_THROW(large.Close(), exc::exc_base_t);
}

// The length -1 becomes 4294967295 as an unsigned value. zlib refuses lengths beyond the range of
// int before it touches the data.
TEST_F(ZipWriter, WriteThatZlibRefusesRaisesWithTheLibrarysText) {
    const std::string path = Path("refused.gz");
    util::zip_writer_t zip(path, 9);
    // gzerror's text names the file itself.
    EXPECT_EQ(failure_lines([&] { zip.Write("abc", -1); }),
              (std::vector<std::string>{path + ": requested length does not fit in int",
                                        "Cannot add data to the GZ archive [" + path + "]."}));
}

TEST_F(ZipWriter, DestructorLogsAFailedCloseAndDoesNotThrow) {
    // A descriptor that is not open is accepted; the failure comes with the trailer.
    const int fd = ::open(Path("closed").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // The number must stay unused until the writer is done; a file opened in between could receive
    // it and take the data.
    ASSERT_EQ(::close(fd), 0);
    // Has to exist before the writer is destroyed, since the failure shows only in the log.
    test_support::log_capture_t capture;
    {
        util::zip_writer_t zip(fd, "closed descriptor", 9);
        zip.Write("abc", 3);
    }
    // Here the archive's name comes first and the code second, each logged as an error of its own.
    EXPECT_EQ(capture.bodies(),
              "         | ERR |Cannot close GZ archive [closed descriptor].\n"
              "         | ERR |Error code: -1\n");
}
