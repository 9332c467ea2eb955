// The TCP socket device and an unlimited throttled device over it beside bare send and recv on
// the same kind of loopback connection, with blocks of 64 KiB and 1 MiB:
// - BM_SocketDev_Write / BM_Throttled_Write / BM_Bare_Send: one block per iteration, a thread
//   draining the other end with recv;
// - BM_SocketDev_Read / BM_Throttled_Read / BM_Bare_Recv: one whole block per iteration, a
//   thread sending on the other end without pause.
// After the runs it prints one line per pair with both rates and their ratio (ours / bare).
// Nothing is asserted; read the numbers on an idle machine.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include "bench/ratio_reporter.h"
#include "network/network_trottling_ctx.h"
#include "network/socket_dev.h"
#include "network/throttled_io_dev.h"
#include "tests/support/loopback_pair.h"

namespace {

enum class device_kind_t { kBare, kSocketDev, kThrottled };

// One loopback connection and the device under test on its `near` end (the bare kind uses the
// descriptor itself). The far end belongs to the helper thread; it is shut down to end it.
class connection_t {
public:
    explicit connection_t(device_kind_t kind) : pair_(test_support::make_loopback_pair()) {
        if (kind == device_kind_t::kBare) {
            return;
        }
        socket_ = boost::make_shared<io::socket_dev_t>(pair_.client, context_);
        device_ = socket_;
        if (kind == device_kind_t::kThrottled) {
            device_ = boost::make_shared<io::CThrottledIoDev>(device_,
                                                              boost::make_shared<io::CNetworkTrottlingCtx>());
        }
    }
    ~connection_t() {
        ::shutdown(pair_.server, SHUT_RDWR);
        if (helper_.joinable()) {
            helper_.join();
        }
        ::close(pair_.server);
        if (!socket_) {
            ::close(pair_.client);
        }
    }

    int near() const { return pair_.client; }
    int far() const { return pair_.server; }
    const boost::shared_ptr<io::io_dev_t>& device() const { return device_; }
    void start_helper(std::thread helper) { helper_ = std::move(helper); }

private:
    test_support::loopback_pair_t pair_;
    boost::shared_ptr<boost::asio::io_context> context_ = boost::make_shared<boost::asio::io_context>();
    boost::shared_ptr<io::socket_dev_t> socket_;
    boost::shared_ptr<io::io_dev_t> device_;
    std::thread helper_;
};

void send_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return;
        }
        data += sent;
        size -= static_cast<size_t>(sent);
    }
}

bool recv_all(int fd, char* data, size_t size) {
    while (size > 0) {
        const ssize_t got = ::recv(fd, data, size, 0);
        if (got <= 0) {
            return false;
        }
        data += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

void run_writes(benchmark::State& state, device_kind_t kind) {
    const size_t size = static_cast<size_t>(state.range(0));
    connection_t connection(kind);
    const int far = connection.far();
    connection.start_helper(std::thread([far] {
        std::vector<char> buffer(1 << 20);
        while (::recv(far, buffer.data(), buffer.size(), 0) > 0) {
        }
    }));
    const std::vector<char> block(size, 'x');
    for (auto _ : state) {
        if (kind == device_kind_t::kBare) {
            send_all(connection.near(), block.data(), size);
        } else {
            connection.device()->write(block.data(), size);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void run_reads(benchmark::State& state, device_kind_t kind) {
    const size_t size = static_cast<size_t>(state.range(0));
    connection_t connection(kind);
    const int far = connection.far();
    connection.start_helper(std::thread([far] {
        const std::vector<char> block(1 << 20, 'y');
        while (::send(far, block.data(), block.size(), MSG_NOSIGNAL) > 0) {
        }
    }));
    std::vector<char> block(size);
    for (auto _ : state) {
        if (kind == device_kind_t::kBare) {
            recv_all(connection.near(), block.data(), size);
        } else {
            connection.device()->read(block.data(), size);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_Bare_Send(benchmark::State& state) {
    run_writes(state, device_kind_t::kBare);
}
void BM_SocketDev_Write(benchmark::State& state) {
    run_writes(state, device_kind_t::kSocketDev);
}
void BM_Throttled_Write(benchmark::State& state) {
    run_writes(state, device_kind_t::kThrottled);
}
void BM_Bare_Recv(benchmark::State& state) {
    run_reads(state, device_kind_t::kBare);
}
void BM_SocketDev_Read(benchmark::State& state) {
    run_reads(state, device_kind_t::kSocketDev);
}
void BM_Throttled_Read(benchmark::State& state) {
    run_reads(state, device_kind_t::kThrottled);
}

#define KAVOR_BLOCK_SIZES Arg(64 << 10)->Arg(1 << 20)->UseRealTime()
BENCHMARK(BM_Bare_Send)->KAVOR_BLOCK_SIZES;
BENCHMARK(BM_SocketDev_Write)->KAVOR_BLOCK_SIZES;
BENCHMARK(BM_Throttled_Write)->KAVOR_BLOCK_SIZES;
BENCHMARK(BM_Bare_Recv)->KAVOR_BLOCK_SIZES;
BENCHMARK(BM_SocketDev_Read)->KAVOR_BLOCK_SIZES;
BENCHMARK(BM_Throttled_Read)->KAVOR_BLOCK_SIZES;
#undef KAVOR_BLOCK_SIZES

}  // namespace

int main(int argc, char** argv) {
    // As in the programs: a write after the peer went is an error, not the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
    bench::ratio_options_t options;
    options.suffixes = {"/65536/real_time", "/1048576/real_time"};
    return bench::run_with_ratios(argc, argv,
                                  {{"BM_SocketDev_Write", "BM_Bare_Send"},
                                   {"BM_Throttled_Write", "BM_Bare_Send"},
                                   {"BM_SocketDev_Read", "BM_Bare_Recv"},
                                   {"BM_Throttled_Read", "BM_Bare_Recv"}},
                                  options);
}
