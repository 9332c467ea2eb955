/*
 * Exercises the log behind the sections: records kept until a receiver is attached, disabling, the
 * session header, indentation, filtering, concurrent writers, cutting of long records, and the
 * receivers for standard and debug output. Records go from a section through its log to a
 * receiver, and the tests read the receiver's text, usually after line_bodies has removed time
 * stamp and thread id. Many tests build a log of their own with a memory receiver, so their
 * changes do not reach the process log. The test of output at process exit runs in a forked child.
 */
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <list>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <utf8.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/line_format.h"
#include "CommonLib/logging/log.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/output_debug_string_log.h"
#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/logging/stdout_log_file.h"
#include "CommonLib/text/process_basics.h"
#include "tests/support/log_capture.h"
#include "tests/support/stdout_capture.h"

namespace {

using test_support::line_bodies;
using test_support::memory_log_file_t;

// The line that the standard output receiver writes when it starts and when it ends.
const std::string kRule = std::string(74, '/') + "\n";

// A log of its own with a memory receiver, so a test may disable it or change its flags.
struct private_log_t {
    // Members are initialised in the order they are declared, and each of the next two takes the
    // one before it, so this order must stay.
    boost::shared_ptr<memory_log_file_t> receiver = boost::make_shared<memory_log_file_t>();
    boost::shared_ptr<logging::log_t> log = boost::make_shared<logging::log_t>(receiver);
    logging::log_section_t section{"cli", log};
};

// Expects each line to end with a newline, as the log writes them. "a\nb\n" gives "a" and "b" with
// no empty entry at the end.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Uses the log's own time stamp writer, so the result can be compared with the start of a logged
// line.
std::string stamp_of(const timeval& tv) {
    std::string out;
    logging::format::line_format_t::write_timestamp(out, &tv);
    return out;
}

timeval now() {
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    return tv;
}

}  // namespace

// Stamps are compared as strings, which works while they have one width and grow with time. The
// fixed time zone keeps a daylight saving change from breaking that order.
TEST(Log, RecordsKeptBeforeTheReceiverComeFirstWithTheirOwnTimeStamps) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const auto log = boost::make_shared<logging::log_t>();
    logging::log_section_t cli("cli", log);

    // The two kept records are written between before and after, so their stamps must fall in this
    // window however late they are flushed.
    const timeval before = now();
    cli.message("one");
    cli.warning("two\nthree");
    const timeval after = now();
    // Let the millisecond of the time stamps move on, so a record formatted at flush time
    // would show a later stamp than the window above.
    while (stamp_of(now()) == stamp_of(after)) {
    }

    const auto receiver = boost::make_shared<memory_log_file_t>();
    // Attaching only stores the receiver. Kept records go out with the next record or an explicit
    // flush.
    log->set_receiver(receiver);
    EXPECT_EQ(receiver->text(), "") << "setting the receiver wrote by itself";
    const timeval attached = now();
    // This call pushes out the kept records first and then its own.
    cli.message("four");

    const std::vector<std::string> lines = split_lines(receiver->text());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(line_bodies(receiver->text()),
              "cli      | one\ncli      | WARN|two\ncli      | >>  |three\ncli      | four\n");
    const size_t width = stamp_of(before).size();
    // Three lines from two records: "two" and "three" belong to one warning and were kept
    // together.
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_GE(lines[i].substr(0, width), stamp_of(before));
        EXPECT_LE(lines[i].substr(0, width), stamp_of(after));
    }
    EXPECT_GE(lines[3].substr(0, width), stamp_of(attached));
    // Four lines arrive in three hand-overs: "one", then "two" with "three", then "four".
    EXPECT_EQ(receiver->records(), 3u) << "each kept record is handed over as one";
}

// Disabling is final here: it discards what was kept, and neither a new receiver nor an explicit
// flush brings anything back.
TEST(Log, DisableDropsLaterAndKeptRecords) {
    const auto log = boost::make_shared<logging::log_t>();
    logging::log_section_t section("x", log);
    section.message("kept before disable");
    log->disable();
    section.error("after disable");
    const auto receiver = boost::make_shared<memory_log_file_t>();
    log->set_receiver(receiver);
    section.message("after the receiver");
    log->flush_buffered();
    EXPECT_EQ(receiver->text(), "");
    EXPECT_TRUE(log->is_disabled());
}

TEST(Log, LogPathComesFromTheReceiver) {
    logging::log_t log;
    try {
        log.get_log_path();
        // FAIL returns from the test instead of throwing, so the handler below does not catch it.
        FAIL() << "a log without receiver gave a path";
    } catch (const exc::runtime_exc_t& e) {
        EXPECT_STREQ(e.what(), "Value of the log path is unavailable: log is not initialized yet.");
    }
    // The log stores no path of its own; it answers with whatever its receiver reports.
    const auto receiver = boost::make_shared<memory_log_file_t>();
    receiver->set_path("/var/log/KavorBackup/KavorTpxSvc.log");
    log.set_receiver(receiver);
    EXPECT_EQ(log.get_log_path(), "/var/log/KavorBackup/KavorTpxSvc.log");
}

TEST(Log, SessionHeaderAndResumeBlock) {
    private_log_t p;
    // An empty header writes nothing at all, not even the braces.
    p.log->set_session_header({});
    EXPECT_EQ(p.receiver->text(), "");

    // Written at once and also remembered, since resume_session below repeats it without being
    // given the lines again.
    p.log->set_session_header({"Program: kavortpx", "PID: 42"});
    EXPECT_EQ(line_bodies(p.receiver->text()),
              "         | {\n"
              "         |   Program: kavortpx\n"
              "         |   PID: 42\n"
              "         | }\n");

    // The length so far marks where the new output starts, so only the resume block is compared.
    const std::string before = p.receiver->text();
    p.log->resume_session(false);
    EXPECT_EQ(line_bodies(p.receiver->text().substr(before.size())),
              "         | LOG: Resuming log session\n"
              "         | " +
                  std::string(84, '=') +
                  "\n"
                  "         | {\n"
                  "         |   Program: kavortpx\n"
                  "         |   PID: 42\n"
                  "         | }\n");
}

// Two nested scopes give four blanks, but only to info and verbose lines of this log on this
// thread. Warnings and errors stay at the left edge, as do the other log and the other thread.
TEST(Log, IndentationIsPerThreadAndPerLog) {
    private_log_t p;
    private_log_t other;
    {
        logging::log_indent_t outer(p.log);
        logging::log_indent_t inner(p.log);
        p.section.message("info");
        p.section.verbose("verbose");
        p.section.warning("warning");
        p.section.error("error");
        p.section.message_unindented("unindented");
        other.section.message("other log");
        // Joined at once, so its line has a fixed place among the others.
        std::thread([&] { p.section.message("other thread"); }).join();
    }
    p.section.message("after");
    // One decrement more than there were increments: the level stays at 0 instead of going
    // negative.
    logging::decrement_indentation(p.log->indent_storage());
    EXPECT_EQ(logging::get_indentation(p.log->indent_storage()), 0);
    EXPECT_EQ(line_bodies(p.receiver->text()),
              "cli      |     info\n"
              "cli      |     verbose\n"
              "cli      | WARN|warning\n"
              "cli      | ERR |error\n"
              "cli      | unindented\n"
              "cli      | other thread\n"
              "cli      | after\n");
    EXPECT_EQ(line_bodies(other.receiver->text()), "cli      | other log\n");
}

// The filter sees one line at a time, without columns or tags. It matches "p4ss" only because the
// text was split first; given the whole "Password:\np4ss" it would change nothing.
TEST(Log, FilterRewritesEveryLineText) {
    class mask_filter_t : public logging::log_filter_t {
    public:
        std::string filter(const std::string& text) override { return text == "p4ss" ? "***" : text; }
        void add_items(const std::map<std::string, std::string>&) override {}
        void remove_items(const std::list<std::string>&) override {}
    };
    private_log_t p;
    p.log->set_filter(boost::make_shared<mask_filter_t>());
    p.section.error("Password:\np4ss");
    EXPECT_EQ(line_bodies(p.receiver->text()), "cli      | ERR |Password:\ncli      | >>  |***\n");
    EXPECT_TRUE(p.log->get_filter());
}

// Eight threads write three-line records while the receiver is attached halfway. Afterwards the
// lines of a record must still stand together, and the records of one thread must keep their
// order, though threads may mix.
TEST(Log, ConcurrentWritersLoseAndInterleaveNoLine) {
    constexpr int kThreads = 8;
    constexpr int kRecords = 1500;
    const auto log = boost::make_shared<logging::log_t>();
    const logging::log_section_t section("stress", log);
    const auto receiver = boost::make_shared<memory_log_file_t>();

    std::vector<std::thread> threads;
    // Sized in advance, so each thread writes to its own element and needs no lock.
    std::vector<uint64_t> ids(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            ids[t] = util::get_current_thread_id();
            logging::log_section_t mine(section);  // copies share the log
            for (int r = 0; r < kRecords; ++r) {
                const std::string tag = std::to_string(t) + ":" + std::to_string(r);
                // Alternating levels mix records with and without a tag on the first line; the
                // check below derives the expected tag from r in the same way.
                if (r % 2 == 0) {
                    mine.warning(tag + " a\n" + tag + " b\n" + tag + " c");
                } else {
                    mine.message(tag + " a\n" + tag + " b\n" + tag + " c");
                }
            }
        });
        // Attached after the fifth thread has started, so records that were kept and records
        // written directly can meet in the receiver.
        if (t == kThreads / 2) {
            log->set_receiver(receiver);  // the first writers' records are kept, then flushed
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // With all writers finished, this sends whatever may still be kept.
    log->flush_buffered();

    EXPECT_EQ(receiver->overlaps(), 0u);
    const std::vector<std::string> lines = split_lines(receiver->text());
    // 8 threads with 1500 records of 3 lines make 36000 lines. Stepping by three below depends on
    // this count and on records being unbroken.
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads) * kRecords * 3);
    std::vector<int> next(kThreads, 0);
    for (size_t i = 0; i < lines.size(); i += 3) {
        const std::string first = line_bodies(lines[i] + "\n");
        // Takes off the 11 characters of the name column, leaving for example "WARN|3:16 a", and
        // then "3:16 a" once the tag is erased.
        std::string rest = first.substr(std::string("stress   | ").size());
        if (rest.compare(0, 5, "WARN|") == 0) {
            rest.erase(0, 5);
        }
        const int t = std::stoi(rest.substr(0, rest.find(':')));
        // Asserted rather than expected, because t is used as an index right after.
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        // Counts up per thread, so a lost, repeated or reordered record shows as a wrong number.
        const int r = next[t]++;
        const std::string tag = std::to_string(t) + ":" + std::to_string(r);
        const bool warn = r % 2 == 0;
        SCOPED_TRACE(lines[i]);
        ASSERT_EQ(first, std::string("stress   | ") + (warn ? "WARN|" : "") + tag + " a\n");
        ASSERT_EQ(line_bodies(lines[i + 1] + "\n"), std::string("stress   | >>  |") + tag + " b\n");
        ASSERT_EQ(line_bodies(lines[i + 2] + "\n"), std::string("stress   | >>  |") + tag + " c\n");
        std::string thread_column;
        logging::format::line_format_t::write_thread_id(thread_column, ids[t]);
        for (size_t k = 0; k < 3; ++k) {
            // All three lines must carry the id of the thread that wrote them, not just the first.
            ASSERT_NE(lines[i + k].find("] " + thread_column), std::string::npos) << lines[i + k];
        }
    }
    // Catches records missing at the end of a thread's sequence, which the comparison above cannot
    // notice.
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(next[t], kRecords) << "thread " << t;
    }
}

TEST(LogReceiver, StandardOutputFramesTheLogWithRules) {
    // Declared outside the inner block, so it still captures the closing rule written when log and
    // receiver are destroyed.
    test_support::stdout_capture_t capture;
    std::list<std::string> messages;
    {
        const auto log = boost::make_shared<logging::log_t>();
        logging::log_section_t section("cli", log);
        section.message("kept");
        log->set_receiver(logging::create_stdout_log(messages));
        // Attaching writes the opening rule alone; the kept record waits for the next one.
        EXPECT_EQ(capture.text(), kRule);
        section.warning("written");
    }
    EXPECT_TRUE(messages.empty());
    const std::string text = capture.text();
    // Must hold before the substr calls below, whose unsigned subtraction would wrap on a shorter
    // text.
    ASSERT_GE(text.size(), 2 * kRule.size());
    EXPECT_EQ(text.substr(0, kRule.size()), kRule);
    EXPECT_EQ(text.substr(text.size() - kRule.size()), kRule);
    EXPECT_EQ(line_bodies(text.substr(kRule.size(), text.size() - 2 * kRule.size())),
              "cli      | kept\ncli      | WARN|written\n");
}

TEST(LogReceiver, StandardOutputRuleClosesTheProcessLogAtExit) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Text still in the stdio buffer would be copied into the child by fork and show up in the
    // pipe ahead of the rule.
    std::fflush(stdout);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], 1);
        std::list<std::string> messages;
        logging::log_t::instance()->set_receiver(logging::create_stdout_log(messages));
        logging::general_section().message("last words");
        std::exit(0);  // static destruction ends the process log and its receiver
    }
    ::close(fds[1]);
    std::string text;
    char buf[4096];
    // The parent has closed its own write end, so read returns 0 once the child has exited.
    // Reading before waitpid also keeps the child from blocking on a full pipe.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The closing rule can only come from static destruction, since the child does nothing after
    // its last message but exit.
    ASSERT_GE(text.size(), 2 * kRule.size()) << text;
    EXPECT_EQ(text.substr(0, kRule.size()), kRule);
    EXPECT_EQ(text.substr(text.size() - kRule.size()), kRule);
    EXPECT_NE(text.find("         | last words\n"), std::string::npos) << text;
}

// The debug section writes through a log of its own, so neither standard output nor the process
// log sees its records.
TEST(LogReceiver, DebugOutputDiscardsEverything) {
    test_support::stdout_capture_t out;
    test_support::log_capture_t process;
    logging::dbg_section().message("nowhere");
    logging::dbg_section().error("nowhere either");
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(process.text(), "");
    EXPECT_NE(logging::dbg_section().get_log(), logging::log_t::instance());

    logging::receiver::COutputDebugStringLog discard;
    discard.write("x\n");
    // Null is accepted here, as this receiver holds no content to compress.
    discard.compress_to(nullptr);
    EXPECT_EQ(discard.size(), 0u);
    EXPECT_EQ(discard.path(), "");
    EXPECT_EQ(discard.line_end(), "\n");
}

TEST(PredefinedSections, NamesAndLogs) {
    struct Case {
        // A reference, so the check looks at the shared section itself and not at a copy.
        logging::log_section_t& section;
        const char* column;
    } cases[] = {
        {logging::general_section(), "         | "}, {logging::dmn_section(), "dmn      | "},
        {logging::cli_section(), "cli      | "},     {logging::srv_section(), "srv      | "},
        {logging::prt_section(), "prt      | "},     {logging::drv_section(), "drv      | "},
        {logging::stg_section(), "stg      | "},     {logging::cpl_section(), "cpl      | "},
        {logging::bkp_section(), "bkp      | "},     {logging::nfs_section(), "nfs      | "},
        {logging::rpc_section(), "rpc      | "},     {logging::vhd_section(), "vhd      | "},
        {logging::azure_section(), "azure    | "},   {logging::mnt_section(), "mnt      | "},
        {logging::dt_section(), "dt       | "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(c.section.get_line_format()->name_column(), c.column);
        EXPECT_EQ(c.section.get_log(), logging::log_t::instance());
        EXPECT_FALSE(c.section.is_disabled());
    }
    // Checked apart from the table, because this section does not write to the process log.
    EXPECT_EQ(logging::dbg_section().get_line_format()->name_column(), "dbg      | ");
}

// A record whose text is longer than the bound, in bytes or in lines, is cut where the bound
// falls (never inside a UTF-8 character) and ends with a mark that gives its length; a text of
// exactly the bound is kept whole.
TEST(Log, ALongRecordIsCutWithAMarkThatGivesItsLength) {
    const size_t bytes = logging::log_t::kMaxRecordTextBytes;
    const size_t lines = logging::log_t::kMaxRecordLines;
    std::string multibyte;
    while (multibyte.size() < 2 * bytes) {
        multibyte += "\xC3\xA9";  // é
    }
    multibyte += "x";  // the bound falls inside a character
    // Lines are joined, not ended, by newlines, so count is the exact number of lines: 3 gives
    // "l\nl\nl".
    const auto lines_of = [](size_t count) {
        std::string text = "l";
        for (size_t i = 1; i < count; ++i) {
            text += "\nl";
        }
        return text;
    };
    struct case_t {
        const char* name;
        std::string text;
        bool cut;
    };
    // Both bounds are tried at their exact value, which must pass whole, and at one more, which
    // must be cut.
    const case_t cases[] = {
        {"4 MiB on one line", std::string(4u << 20, 'A'), true},
        {"exactly the bound", std::string(bytes, 'B'), false},
        {"one byte more", std::string(bytes + 1, 'C'), true},
        {"two-byte characters", multibyte, true},
        {"100000 lines", lines_of(100000), true},
        {"exactly the lines", lines_of(lines), false},
        {"one line more", lines_of(lines + 1), true},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        private_log_t log;
        log.section.message(c.text);
        const std::string record = log.receiver->text();
        const std::vector<std::string> shown = split_lines(line_bodies(record));
        std::string text;
        // Rebuilds the text from the logged lines. 11 characters are the name column, and 16 are
        // that column plus the five of ">>  |".
        for (size_t i = 0; i < shown.size(); ++i) {
            // The name column, and on the further lines the continuation tag.
            text += (i == 0 ? "" : "\n") + shown[i].substr(i == 0 ? 11 : 16);
        }
        if (!c.cut) {
            // Compared inside EXPECT_TRUE, so a failure does not print texts of this size.
            EXPECT_TRUE(text == c.text);
            continue;
        }
        // The mark gives the length of the full text, not of the part that was kept.
        const std::string mark =
            " [... cut here; the record held " + std::to_string(c.text.size()) + " bytes]";
        // Guards the subtractions below against a text shorter than the mark.
        ASSERT_GT(text.size(), mark.size());
        EXPECT_EQ(text.substr(text.size() - mark.size()), mark);
        const std::string kept = text.substr(0, text.size() - mark.size());
        // What was kept must be an unchanged beginning of the text.
        EXPECT_EQ(c.text.compare(0, kept.size(), kept), 0);
        EXPECT_LE(kept.size(), bytes);
        EXPECT_LE(shown.size(), lines);
        EXPECT_TRUE(utf8::is_valid(kept.begin(), kept.end()));
        // Bounds the record as written: besides the text, 64 bytes per allowed line leave room for
        // the columns and the mark.
        EXPECT_LE(record.size(), bytes + lines * 64);
    }
}
