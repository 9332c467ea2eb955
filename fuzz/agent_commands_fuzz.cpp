// What the service writes to an agent's standard input as the agent reads it: the agent's line
// reader over a real pipe cuts the bytes into exactly the lines its rules give (a line feed or
// a NUL byte ends a line and is dropped, a carriage return stays, empty lines are skipped, the
// bytes before the end of input are a last line), and the command loop's reading of those lines
// as commands, one after another, refuses a command with the library's error or reads one that
// writes out and reads back the same.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/threads/async_pipe.h"
#include "CommonLib/threads/completion_port.h"
#include "agents/framework/mtl_pipe_stream.h"
#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/script_stream.h"
#include "mtl/mtl_command.h"
#include "mtl/mtl_feature_set.h"

namespace {

using fuzz_support::script_stream_t;

std::vector<std::string> expected_lines(const std::string& input) {
    std::vector<std::string> lines;
    std::string line;
    for (const char c : input) {
        if (c == '\n' || c == '\0') {
            if (!line.empty()) {
                lines.push_back(line);
            }
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

// The lines the agent's stream reads from a pipe that carries `input` and then ends.
std::vector<std::string> lines_through_a_pipe(const std::string& input, size_t count) {
    // The stream's end closes the read side while the writer may still write empty lines.
    static const bool ignoring_sigpipe = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)ignoring_sigpipe;
    int fds[2];
    KAVOR_FUZZ_CHECK(::pipe2(fds, O_CLOEXEC) == 0);
    const int write_end = fds[1];
    std::thread writer([write_end, &input] {
        size_t done = 0;
        while (done < input.size()) {
            const ssize_t n = ::write(write_end, input.data() + done, input.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        ::close(write_end);
    });
    std::vector<std::string> lines;
    {
        const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        auto port = boost::make_shared<synch::completion_port_t>();
        zfssupport::zfsmtl::interaction::CMTLPipeStream stream(
            boost::make_shared<posix::CAsyncPipe>(-1, sink),
            boost::make_shared<posix::CAsyncPipe>(fds[0], -1), port);
        // Exactly as many as expected: at the end of input a read waits for the termination
        // port, so one line too few shows as a hang.
        for (size_t i = 0; i < count; ++i) {
            lines.push_back(stream.ReadMessage());
        }
    }
    writer.join();
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::log_text_t::attach().take();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> expected = expected_lines(input);
    const std::vector<std::string> read = lines_through_a_pipe(input, expected.size());
    KAVOR_FUZZ_CHECK(read == expected);

    // The command loop's reading: command after command from the lines, under the local
    // feature set the agents use.
    const mtl::CMtlFeatureSet::ptr_t features = mtl::CMtlFeatureSet::CreateLocal();
    // The agent's stream carries no binary payloads.
    script_stream_t stream(false);
    stream.incoming.assign(read.begin(), read.end());
    while (!stream.incoming.empty()) {
        const size_t left = stream.incoming.size();
        mtl::CMTLCommand::ptr_t command;
        script_stream_t out(false);
        try {
            command = mtl::CMTLCommand::Create(*features, stream);
            command->Write(*features, out);
        } catch (const exc::exc_base_t&) {
            KAVOR_FUZZ_CHECK(stream.incoming.size() < left);
            continue;
        }
        script_stream_t back(false);
        back.incoming.assign(out.written.begin(), out.written.end());
        const mtl::CMTLCommand::ptr_t copy = mtl::CMTLCommand::Create(*features, back);
        KAVOR_FUZZ_CHECK(back.incoming.empty());
        script_stream_t again(false);
        copy->Write(*features, again);
        KAVOR_FUZZ_CHECK(again.written == out.written);
    }
    return 0;
}
