// The log file's buffer: when records reach the file, what size() and rotation see, what a
// forked child does with inherited records, and the exact bytes of the lines in the file.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <zlib.h>
#include <boost/make_shared.hpp>

#include "CommonLib/logging/log.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/posix_log_file.h"
#include "CommonLib/logging/tests/gunzip_text.h"
#include "CommonLib/text/process_basics.h"
#include "CommonLib/text/zip_writer.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace {

using test_support::gunzip;
using test_support::read_file;

// Only the timer test lets records wait for their time; elsewhere they wait "forever", so
// whatever reaches the file got there by the rule under test.
posix::log_file_open_options_t held_back() {
    posix::log_file_open_options_t options;
    options.write_out_delay = std::chrono::hours(1);
    return options;
}

// GoogleTest builds a new fixture for each test, so a test starts with a folder and a log path of
// its own. folder_ must stay declared before path_, whose initializer reads it.
class BufferedLogFile : public ::testing::Test {
protected:
    test_support::temp_folder_t folder_{"kavor buffered log"};
    const std::string path_ = folder_.path() + "/KavorTpxSvc.log";
};

}  // namespace

// Lines of 1000 bytes fill the buffer up to 65000 bytes. The 66th does not fit, so the 65 held
// lines go to the file and the new one takes their place in the buffer.
TEST_F(BufferedLogFile, WritesOutWhenTheNextRecordDoesNotFit) {
    const auto file = boost::make_shared<posix::posix_log_file_t>(path_, held_back());
    const std::string record(999, 'r');
    const std::string line = record + "\n";
    const size_t fitting = posix::posix_log_file_t::kBufferSize / line.size();  // 65 records
    for (size_t i = 0; i < fitting; ++i) {
        file->write(line);
    }
    EXPECT_EQ(read_file(path_), "");
    // size() counts held bytes as well as written ones: 65000 here, while the file is still empty.
    EXPECT_EQ(file->size(), fitting * line.size());

    file->write(line);
    std::string expected;
    for (size_t i = 0; i < fitting; ++i) {
        expected += line;
    }
    EXPECT_TRUE(read_file(path_) == expected);
    // 66000 in total: 65000 bytes in the file and 1000 held.
    EXPECT_EQ(file->size(), (fitting + 1) * line.size());
}

TEST_F(BufferedLogFile, RecordLargerThanTheBufferGoesOutOnItsOwnAfterTheHeldOnes) {
    const auto file = boost::make_shared<posix::posix_log_file_t>(path_, held_back());
    // One byte more than the buffer can hold, so this record cannot be held even when the buffer
    // is empty.
    const std::string big(posix::posix_log_file_t::kBufferSize + 1, 'b');
    file->write("first\n");
    file->write(big);
    // "first\n" must leave the buffer ahead of the big record, or the file would show the two in
    // the wrong order.
    EXPECT_TRUE(read_file(path_) == "first\n" + big);
    file->write("next\n");
    // "first\n" is 6 bytes and "next\n" is 5. The small record is held again, so the file itself
    // has not grown.
    EXPECT_EQ(file->size(), 6 + big.size() + 5);
    EXPECT_TRUE(read_file(path_) == "first\n" + big);
}

TEST_F(BufferedLogFile, CompressionTakesTheHeldRecordsAlong) {
    { std::ofstream(path_, std::ios::binary) << "on disk\n"; }
    const auto file = boost::make_shared<posix::posix_log_file_t>(path_, held_back());
    file->write("held\n");
    // 8 bytes of "on disk\n", there before the file was opened, plus 5 held bytes of "held\n".
    EXPECT_EQ(file->size(), 13u);
    const auto writer = boost::make_shared<util::zip_writer_t>(path_ + ".gz", 9);
    file->compress_to(writer);
    // Read while `writer` is still alive, so the text must be readable in the archive when
    // compress_to returns, without waiting for the writer's destructor.
    EXPECT_EQ(gunzip(path_ + ".gz"), "on disk\nheld\n");
    // Both the file and the buffer are empty afterwards; a held record left behind would appear a
    // second time in the next archive.
    EXPECT_EQ(file->size(), 0u);
    EXPECT_EQ(read_file(path_), "");
}

TEST_F(BufferedLogFile, WarningsAndErrorsAreInTheFileWhenTheCallReturns) {
    struct case_t {
        const char* name;
        void (*write)(logging::log_section_t&);
        const char* body;
    };
    const case_t cases[] = {
        {"warning", [](logging::log_section_t& s) { s.warning("w"); }, "WARN|w"},
        {"error", [](logging::log_section_t& s) { s.error("e"); }, "ERR |e"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // A file for each case, so that the empty-file check below is not upset by the previous
        // case.
        const std::string path = folder_.path() + "/" + c.name + ".log";
        const auto log = boost::make_shared<logging::log_t>(
            boost::make_shared<posix::posix_log_file_t>(path, held_back()));
        logging::log_section_t section("cli", log);
        section.message("info first");
        // An info record alone stays in the buffer. The warning or error that follows must take it
        // along, which is why both lines are looked for afterwards.
        EXPECT_EQ(read_file(path), "");
        c.write(section);
        const std::string text = read_file(path);
        EXPECT_NE(text.find("cli      | info first\n"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("cli      | ") + c.body + "\n"), std::string::npos) << text;
    }
}

TEST_F(BufferedLogFile, ReplacedOrDestroyedReceiverWritesOut) {
    // Replaced while somebody else still holds it: written out at the replacement.
    const auto file = boost::make_shared<posix::posix_log_file_t>(path_, held_back());
    const auto log = boost::make_shared<logging::log_t>(file);
    logging::log_section_t section("cli", log);
    section.message("before the replacement");
    // `file` still owns the receiver here, so its destructor has not run and the record can only
    // have been written by the replacement.
    log->set_receiver(nullptr);
    EXPECT_NE(read_file(path_).find("| before the replacement\n"), std::string::npos);

    // Destroyed with its log.
    const std::string second = folder_.path() + "/second.log";
    {
        const auto other = boost::make_shared<logging::log_t>(
            boost::make_shared<posix::posix_log_file_t>(second, held_back()));
        // The section is a temporary that ends with this statement, so it cannot keep the log
        // alive beyond the block.
        logging::log_section_t(std::string("cli"), other).message("last words");
        EXPECT_EQ(read_file(second), "");
    }
    EXPECT_NE(read_file(second).find("| last words\n"), std::string::npos);
}

// Waits until `path` holds `expected`, woken by its modifications; the bound is only against a
// hang.
std::string wait_for_content(const std::string& path, const std::string& expected) {
    // The watch is set up before the first read of the file. A write that lands between a read and
    // the poll then leaves an event queued, and the poll returns at once.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    EXPECT_GE(::inotify_add_watch(watch, path.c_str(), IN_MODIFY), 0);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (read_file(path) != expected && std::chrono::steady_clock::now() < give_up) {
        pollfd event{watch, POLLIN, 0};
        // The timeout of 1000 ms has the file read again each second even without an event, and
        // lets the loop notice that its 30 seconds are over.
        if (::poll(&event, 1, 1000) > 0) {
            // The queued events are read away; otherwise the next poll would return immediately
            // and the loop would spin.
            char drain[4096];
            (void)::read(watch, drain, sizeof drain);
        }
    }
    ::close(watch);
    // Read once more, so that after a timeout the caller's comparison shows what the file really
    // held.
    return read_file(path);
}

TEST_F(BufferedLogFile, TimerWritesOutARecordNobodyElseWrote) {
    posix::log_file_open_options_t options;
    options.write_out_delay = std::chrono::milliseconds(20);
    const auto file = boost::make_shared<posix::posix_log_file_t>(path_, options);
    file->write("waiting\n");
    // The receiver is alive during the wait, so the write at its destruction cannot be what put
    // the record in the file.
    EXPECT_EQ(wait_for_content(path_, "waiting\n"), "waiting\n");
}

// A batch that its writer wrote out leaves the timer waiting for its due time; a batch that
// starts meanwhile, and one that starts after that time has passed, are still written out.
TEST_F(BufferedLogFile, TimerWritesOutTheBatchesAfterOneItsWriterWroteOut) {
    posix::log_file_open_options_t options;
    options.write_out_delay = std::chrono::milliseconds(20);
    const auto file = boost::make_shared<posix::posix_log_file_t>(path_, options);
    file->write("written out\n");
    file->write_out();
    file->write("within the delay\n");
    // wait_for_content compares the whole file, so a batch that was lost, repeated or out of order
    // fails here too.
    EXPECT_EQ(wait_for_content(path_, "written out\nwithin the delay\n"), "written out\nwithin the delay\n");
    file->write("after it\n");
    EXPECT_EQ(wait_for_content(path_, "written out\nwithin the delay\nafter it\n"),
              "written out\nwithin the delay\nafter it\n");
}

TEST_F(BufferedLogFile, ForkedChildDropsTheRecordsItInherited) {
    const auto file = boost::make_shared<posix::posix_log_file_t>(path_, held_back());
    file->write("parent before fork\n");
    // The child gets a copy of the buffer with the parent's record in it. If both processes wrote
    // that copy out, the record would be in the file twice.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child reports through its exit code and leaves with _exit, so it neither runs the
        // destructors nor goes on with the remaining tests.
        bool ok = true;
        try {
            file->write("child\n");
            file->write_out();
        } catch (...) {
            ok = false;
        }
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The child has ended by now, which fixes the order of the two lines. The parent still has its
    // own record and writes it once.
    file->write_out();
    EXPECT_EQ(read_file(path_), "child\nparent before fork\n");
}

TEST_F(BufferedLogFile, DescriptorReusedByAnotherFileIsLeftAlone) {
    // What Daemonize does to a receiver it replaces late: its descriptor was closed beneath it
    // and the number now belongs to another file.
    auto file = boost::make_shared<posix::posix_log_file_t>(path_, held_back());
    file->write("held back\n");
    const int number = file->file()->get_fd();
    ASSERT_EQ(::close(number), 0);
    const std::string other = folder_.path() + "/other";
    const int reused = ::open(other.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // open returns the lowest free number, normally the one just closed. Were it another number,
    // the checks below would prove nothing, so the test stops here.
    ASSERT_EQ(reused, number) << "the descriptor number was not reused";
    ASSERT_EQ(::flock(reused, LOCK_EX | LOCK_NB), 0);
    // Destroys the receiver while it still holds a record. It must not write to, close or unlock
    // the number, which now stands for the other file.
    file.reset();

    EXPECT_EQ(read_file(other), "");
    EXPECT_NE(::fcntl(reused, F_GETFD), -1) << "the other file's descriptor was closed";
    // Still locked through `reused`: another description cannot take the lock.
    const int probe = ::open(other.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
    ::close(probe);
    ::close(reused);
}

// The lines in the file, byte for byte apart from the clock's digits.
TEST_F(BufferedLogFile, LinesInTheFileKeepTheirLayout) {
    const auto log =
        boost::make_shared<logging::log_t>(boost::make_shared<posix::posix_log_file_t>(path_, held_back()));
    logging::log_section_t section("cli", log);
    section.message("Share: %1 set mount point: %2, size %3", "backup_share_0042", "/mnt/p/s", 1073741824ul);
    {
        // Indents by one level until the block ends, so the warning after it is back at the
        // margin.
        logging::log_indent_t indent(log);
        section.message("indented");
    }
    section.warning("careful");
    section.error("a\nb");
    log->set_receiver(nullptr);

    std::string id = std::to_string(util::get_current_thread_id());
    // Ids shorter than six characters are right-aligned: 4242 becomes "  4242", while longer ones
    // stay whole. The result has only digits and blanks, so it goes into the pattern unescaped.
    if (id.size() < 6) {
        id.insert(0, 6 - id.size(), ' ');
    }
    const std::string stamp = R"(\[\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3}\] <)" + id + "> ";
    // In the raw strings \n is the regex escape for a line break. The two-line error takes two
    // full lines, each with its own stamp.
    const std::regex layout(
        stamp + R"(cli      \| Share: backup_share_0042 set mount point: /mnt/p/s, size 1073741824\n)" +
        stamp + R"(cli      \|   indented\n)" + stamp + R"(cli      \| WARN\|careful\n)" + stamp +
        R"(cli      \| ERR \|a\n)" + stamp + R"(cli      \| >>  \|b\n)");
    const std::string text = read_file(path_);
    // regex_match must cover the whole text, so an extra line fails as well.
    EXPECT_TRUE(std::regex_match(text, layout)) << text;
}
