// Throughput of the reconnectable channel beside a bare TCP socket pair on loopback:
// - BM_Reconnectable_Write/<size>: writes of 64 KiB and 1 MiB through a reconnectable_io_dev_t
//   whose connection is a loopback pair, a thread reading everything from the peer channel;
// - BM_BareTcp_Write/<size>: the same writes with send on the socket itself, a thread reading the
//   other end.
// The connection never breaks here: the numbers are the cost of packets, queues, two stage threads
// per side and the confirmations. After the runs it prints one line per size with both rates and
// their ratio (channel / bare). Nothing is asserted; read the numbers on an idle machine.
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"
#include "network/io_dev_reconnector.h"
#include "network/network_reconnect_ctx.h"
#include "network/reconnect/reconnectable_io_dev.h"
#include "tests/support/loopback_pair.h"
#include "tests/support/tcp_stream_dev.h"

namespace {

using alglib::reconnect::reconnectable_io_dev_t;

// Nothing breaks in these runs, so a reconnect is never asked for.
class no_reconnector_t : public io::io_dev_reconnector_t {
public:
    boost::shared_ptr<io::io_dev_t> Reconnect() override {
        throw std::runtime_error("No reconnect in a benchmark.");
    }
    bool IsRecoverable(const std::exception&) override { return false; }
};

boost::shared_ptr<reconnectable_io_dev_t> Channel(int fd, const char* name) {
    return boost::make_shared<reconnectable_io_dev_t>(
        boost::make_shared<test_support::tcp_stream_dev_t>(fd), boost::make_shared<no_reconnector_t>(),
        boost::make_shared<io::CNetworkReconnectCtx>(boost::make_shared<io::CNetworkReconnectOptions>(),
                                                     boost::make_shared<io::CNetworkReconnectGlobalState>()),
        name);
}

void BM_Reconnectable_Write(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const auto pair = test_support::make_loopback_pair();
    const auto client = Channel(pair.client, "bench client");
    const auto server = Channel(pair.server, "bench server");
    // Reads until the stop exchange ends the stream.
    std::thread drain([server, size] {
        std::vector<char> buffer(size);
        try {
            for (;;) {
                server->read(buffer.data(), buffer.size());
            }
        } catch (const std::exception&) {
        }
    });
    const std::vector<char> data(size, 'x');
    for (auto _ : state) {
        client->write(data.data(), data.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    client->close();
    drain.join();
    server->close();
}
BENCHMARK(BM_Reconnectable_Write)->Arg(64 * 1024)->Arg(1024 * 1024)->UseRealTime();

void BM_BareTcp_Write(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const auto pair = test_support::make_loopback_pair();
    std::thread drain([fd = pair.server, size] {
        std::vector<char> buffer(size);
        while (::recv(fd, buffer.data(), buffer.size(), 0) > 0) {
        }
    });
    const std::vector<char> data(size, 'x');
    for (auto _ : state) {
        size_t done = 0;
        while (done < size) {
            const ssize_t sent = ::send(pair.client, data.data() + done, size - done, MSG_NOSIGNAL);
            if (sent <= 0) {
                state.SkipWithError("send failed");
                break;
            }
            done += static_cast<size_t>(sent);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    ::shutdown(pair.client, SHUT_WR);
    drain.join();
    ::close(pair.client);
    ::close(pair.server);
}
BENCHMARK(BM_BareTcp_Write)->Arg(64 * 1024)->Arg(1024 * 1024)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // As in the programs: a write after the peer went is an error, not the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
    return bench::run_with_ratios(
        argc, argv,
        {{"BM_Reconnectable_Write/65536/real_time", "BM_BareTcp_Write/65536/real_time"},
         {"BM_Reconnectable_Write/1048576/real_time", "BM_BareTcp_Write/1048576/real_time"}});
}
