#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/threads/async_pipe.h"
#include "CommonLib/threads/completion_port.h"
#include "CommonLib/threads/errno_exc.h"
#include "agents/framework/agent_config.h"
#include "agents/framework/mtl_pipe_stream.h"
#include "tests/support/log_capture.h"

namespace zfssupport {
namespace zfsmtl {
namespace interaction {
namespace {

// Writes everything, blocking; for the test's side of the pipes.
void write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        ASSERT_GT(n, 0);
        done += static_cast<size_t>(n);
    }
}

std::string read_some(int fd, size_t count) {
    std::string bytes(count, '\0');
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, &bytes[done], count - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

// A stream over two real pipes: the test writes the agent's input into `to_agent` and reads its
// output from `from_agent`.
class CMTLPipeStreamTest : public ::testing::Test {
protected:
    CMTLPipeStreamTest() {
        int in[2];
        int out[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        to_agent = in[1];
        from_agent = out[0];
        stream = boost::make_shared<CMTLPipeStream>(boost::make_shared<posix::CAsyncPipe>(-1, out[1]),
                                                    boost::make_shared<posix::CAsyncPipe>(in[0], -1), port);
    }
    ~CMTLPipeStreamTest() override {
        stream.reset();
        close_input();
        ::close(from_agent);
    }
    void close_input() {
        if (to_agent >= 0) {
            ::close(to_agent);
            to_agent = -1;
        }
    }

    boost::shared_ptr<synch::completion_port_t> port = boost::make_shared<synch::completion_port_t>();
    int to_agent = -1;
    int from_agent = -1;
    boost::shared_ptr<CMTLPipeStream> stream;
};

TEST_F(CMTLPipeStreamTest, InputIsCutIntoLinesAtLineFeedsAndNulBytes) {
    // Blank lines are skipped; a carriage return stays for the parser; the last bytes before
    // the end of input are a line without a terminator.
    write_all(to_agent, std::string("first\r\n\n\nsecond\0third\nfourth", 28));
    close_input();
    EXPECT_EQ(stream->ReadMessage(), "first\r");
    EXPECT_EQ(stream->ReadMessage(), "second");
    EXPECT_EQ(stream->ReadMessage(), "third");
    EXPECT_EQ(stream->ReadMessage(), "fourth");
}

TEST_F(CMTLPipeStreamTest, ALongLineAndTheLinesAfterItArriveWhole) {
    const std::string long_line(3 * 1024 * 1024 + 17, 'x');
    std::thread writer([&] { write_all(to_agent, long_line + "\nnext\nlast\n"); });
    EXPECT_EQ(stream->ReadMessage(), long_line);
    EXPECT_EQ(stream->ReadMessage(), "next");
    EXPECT_EQ(stream->ReadMessage(), "last");
    writer.join();
}

TEST_F(CMTLPipeStreamTest, LinesAroundTheBlockSizeArriveWholeWhateverTheirTerminator) {
    // Lengths around the reader's 64 KiB block, so that lines start and end at every kind of
    // place in it: a short line across a block's end, a long one starting in the middle of one,
    // a long one ended by a NUL byte, and a long last line that only the end of input ends.
    const size_t lengths[] = {1, 40000, 65535, 65536, 65537, 30000, 100000, 200003, 7, 131072, 65536};
    std::vector<std::string> lines;
    std::string input;
    for (size_t i = 0; i < sizeof lengths / sizeof lengths[0]; ++i) {
        std::string line(lengths[i], ' ');
        for (size_t at = 0; at < line.size(); ++at) {
            line[at] = static_cast<char>('a' + (at * 7 + i) % 26);
        }
        input += line;
        const bool last = i + 1 == sizeof lengths / sizeof lengths[0];
        if (!last) {
            input += i % 3 == 2 ? '\0' : '\n';
        }
        lines.push_back(std::move(line));
    }
    std::thread writer([&] {
        write_all(to_agent, input);
        close_input();
    });
    for (const std::string& line : lines) {
        const std::string read = stream->ReadMessage();
        EXPECT_EQ(read.size(), line.size());
        EXPECT_TRUE(read == line) << "line of " << line.size() << " bytes";
    }
    writer.join();
}

TEST_F(CMTLPipeStreamTest, TheEndOfInputLeavesTheReadWaitingForTheTerminationPort) {
    close_input();
    auto read = std::async(std::launch::async, [&] { return stream->ReadMessage(); });
    EXPECT_EQ(read.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    port->set_exception(exc::runtime_exc_t("Application is shutting down."));
    EXPECT_EQ(read.get(), "");
    EXPECT_TRUE(stream->IsStopped());
}

TEST_F(CMTLPipeStreamTest, ACompletedPortLeavesAPendingLineUnread) {
    write_all(to_agent, "waiting\n");
    port->set_completed();
    EXPECT_EQ(stream->ReadMessage(), "");
}

TEST_F(CMTLPipeStreamTest, DestroyingTheStreamReleasesAReaderThatWaitsForTheSlot) {
    // One line in the slot, the reader holding the next: the destructor must not wait for a
    // reader of the lines.
    write_all(to_agent, "one\ntwo\nthree\n");
    stream.reset();
    SUCCEED();
}

TEST_F(CMTLPipeStreamTest, MessagesAreWrittenAsLines) {
    stream->WriteMessage("PID: 42");
    stream->WriteMessage(">");
    EXPECT_EQ(read_some(from_agent, 10), "PID: 42\n>\n");
}

TEST_F(CMTLPipeStreamTest, WritingToAClosedReaderFailsWithBrokenPipe) {
    ::signal(SIGPIPE, SIG_IGN);
    ::close(from_agent);
    from_agent = ::open("/dev/null", O_RDONLY);
    try {
        stream->WriteMessage("Invoke");
        FAIL() << "nothing thrown";
    } catch (const posix::errno_exc_t& e) {
        EXPECT_EQ(e.get_error_code(), EPIPE);
    }
}

TEST_F(CMTLPipeStreamTest, UnsecureLoggingWritesEveryInputLine) {
    test_support::log_capture_t capture;
    SAgentConfig::instance().isUnsecureMTLLogging = true;
    write_all(to_agent, "<MTLCommand class=\"zfs\" method=\"Ping\" />\n");
    EXPECT_EQ(stream->ReadMessage(), "<MTLCommand class=\"zfs\" method=\"Ping\" />");
    SAgentConfig::instance().isUnsecureMTLLogging = false;
    EXPECT_NE(capture.bodies().find("zfsmtlage| WARN|Output: <MTLCommand class=\"zfs\" method=\"Ping\" />\n"),
              std::string::npos)
        << capture.bodies();
}

}  // namespace
}  // namespace interaction
}  // namespace zfsmtl
}  // namespace zfssupport
