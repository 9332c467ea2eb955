// Agent line protocol benchmark, each beside its floor:
//   BM_Agent_PingRoundTrip / BM_Pipe_LineEcho      "Ping" answered by a running test agent (its
//       two lines in; "Invoke", the result, the arguments and the prompt out), beside the same
//       two lines echoed by cat over a pipe pair: round trips per second. Both sides read the
//       answer in blocks, so the numbers are the child's, not the reading's;
//   BM_PipeStream_ReadLargeLine / BM_Pipe_ReadWhole  one 10 MB answer line (an out-argument
//       document) read through the agent's pipe stream, beside the same bytes read from a pipe
//       in one go: bytes per second. The yardstick's buffer is in use before its first read; the
//       stream reads a few lines before the timed ones, so that the string of each line takes
//       memory the allocator has handed out before, as in an agent that has read such lines, and
//       the figure is not the one-off first touch of fresh memory (on this kind of virtual
//       machine dearer than the whole read).
// After the runs it prints one line per pair with both rates and their ratio. No result is
// asserted; the numbers are for reading.
//
//   build/release/bench/kavor_bench_agent [--benchmark_filter=Ping]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/streams/line_io.h"
#include "CommonLib/threads/async_pipe.h"
#include "CommonLib/threads/child_process.h"
#include "CommonLib/threads/completion_port.h"
#include "CommonLib/threads/pipe.h"
#include "CommonLib/threads/pipe_io_dev.h"
#include "agents/framework/mtl_pipe_stream.h"
#include "bench/ratio_reporter.h"
#include "tests/support/temp_folder.h"

namespace {

const char kPing[] = "<MTLCommand class=\"zfs\" method=\"Ping\" />\n<MTLCommandArgs />\n";
constexpr size_t kLargeLine = 10 * 1024 * 1024;
// The allocator settles after the first two or three lines of a size: it maps the first one's
// memory afresh, then keeps a freed line for the next.
constexpr int kWarmUpLines = 4;

using pipe_dev_t = io::TPipeIoDev<boost::shared_ptr<posix::CPipe>>;

std::string read_line(posix::CChildProcess& child) {
    std::string line;
    io::read_line(*child.GetIoDev(), line);
    return line;
}

// Reads the child's output in blocks until it ends with `suffix`.
void read_until(posix::CChildProcess& child, const std::string& suffix, std::string& buffer) {
    const int fd = dynamic_cast<pipe_dev_t&>(*child.GetIoDev()).get_read_pipe()->GetReadFd();
    buffer.clear();
    char block[4096];
    while (buffer.size() < suffix.size() ||
           buffer.compare(buffer.size() - suffix.size(), suffix.size(), suffix) != 0) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n <= 0) {
            return;
        }
        buffer.append(block, static_cast<size_t>(n));
    }
}

void BM_Agent_PingRoundTrip(benchmark::State& state) {
    const test_support::temp_folder_t folder("kavor agent bench");
    posix::CChildProcess agent(
        KAVOR_TEST_AGENT,
        posix::CChildProcess::SStartParams(
            logging::dmn_section(), {"--log", folder.path() + "/agent.log", "--idleTimeout", "3600"}, true));
    read_line(agent);  // PID
    read_line(agent);  // >
    std::string answer;
    for (auto _ : state) {
        io::write_block(*agent.GetIoDev(), kPing, sizeof kPing - 1);
        read_until(agent, "\n>\n", answer);
    }
    state.SetItemsProcessed(state.iterations());
    const char shutdown[] = "<MTLCommand class=\"agent\" method=\"Shutdown\" />\n<MTLCommandArgs />\n";
    io::write_block(*agent.GetIoDev(), shutdown, sizeof shutdown - 1);
    agent.WaitForExit();
}
BENCHMARK(BM_Agent_PingRoundTrip)->UseRealTime();

void BM_Pipe_LineEcho(benchmark::State& state) {
    posix::CChildProcess cat("/bin/cat",
                             posix::CChildProcess::SStartParams(logging::dmn_section(), {}, true));
    std::string answer;
    for (auto _ : state) {
        io::write_block(*cat.GetIoDev(), kPing, sizeof kPing - 1);
        read_until(cat, "<MTLCommandArgs />\n", answer);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Pipe_LineEcho)->UseRealTime();

// A pipe whose write end gets `text` from a thread per iteration.
struct feeding_pipe_t {
    int read_fd = -1;
    int write_fd = -1;

    feeding_pipe_t() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read_fd = fds[0];
            write_fd = fds[1];
        }
    }
    std::thread feed(const std::string& text) const {
        return std::thread([this, &text] {
            for (size_t done = 0; done < text.size();) {
                const ssize_t n = ::write(write_fd, text.data() + done, text.size() - done);
                if (n <= 0) {
                    return;
                }
                done += static_cast<size_t>(n);
            }
        });
    }
};

void BM_PipeStream_ReadLargeLine(benchmark::State& state) {
    const std::string line = std::string(kLargeLine, 'x') + "\n";
    feeding_pipe_t input;
    int sink[2];
    if (::pipe2(sink, O_CLOEXEC) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    const auto port = boost::make_shared<synch::completion_port_t>();
    zfssupport::zfsmtl::interaction::CMTLPipeStream stream(
        boost::make_shared<posix::CAsyncPipe>(-1, sink[1]),
        boost::make_shared<posix::CAsyncPipe>(input.read_fd, -1), port);
    for (int warm_up = 0; warm_up < kWarmUpLines; ++warm_up) {
        std::thread writer = input.feed(line);
        benchmark::DoNotOptimize(stream.ReadMessage());
        writer.join();
    }
    for (auto _ : state) {
        std::thread writer = input.feed(line);
        benchmark::DoNotOptimize(stream.ReadMessage());
        writer.join();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
    ::close(input.write_fd);
    ::close(sink[0]);
}
BENCHMARK(BM_PipeStream_ReadLargeLine)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Pipe_ReadWhole(benchmark::State& state) {
    const std::string line = std::string(kLargeLine, 'x') + "\n";
    feeding_pipe_t input;
    std::string buffer(line.size(), '\0');
    for (auto _ : state) {
        std::thread writer = input.feed(line);
        for (size_t done = 0; done < buffer.size();) {
            const ssize_t n = ::read(input.read_fd, &buffer[done], buffer.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        benchmark::DoNotOptimize(buffer.data());
        writer.join();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
    ::close(input.read_fd);
    ::close(input.write_fd);
}
BENCHMARK(BM_Pipe_ReadWhole)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::run_with_ratios(argc, argv,
                                  {{"BM_Agent_PingRoundTrip/real_time", "BM_Pipe_LineEcho/real_time"},
                                   {"BM_PipeStream_ReadLargeLine/real_time", "BM_Pipe_ReadWhole/real_time"}});
}
