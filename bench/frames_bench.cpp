// Command frames of the protocol's largest size (1 GiB) through the command server's frame
// stream over a loopback connection, beside recv of the same bytes into a buffer made once:
// - BM_Frame_LargestAloneUnderTwoGiB: read whole under a frame budget of 2 GiB (MaxCommandFrameMemoryMiB
//   = 2048), whose share one session may take is 1 GiB; counters: the budget the frame held and
//   the process's peak resident memory, in MiB;
// - BM_Frame_LargestRefusedUnderTheDefault: refused at its length word under the default budget
//   (1 GiB, a share of 512 MiB) and read past; counter: what the refused frame held;
// - BM_Recv_SameBytes: the floor.
// One iteration each: the peer sends its length word and the bytes in 1 MiB pieces, so neither
// end holds the frame twice.
//
//   build/release/bench/kavor_bench_frames
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include "bench/ratio_reporter.h"
#include "mtl/utility/frame_budget.h"
#include "mtl/utility/mtl_to_binary_adapter_stream.h"
#include "tests/support/loopback_pair.h"

namespace {

constexpr uint32_t kLargest = 0x40000000;

// Sends the length word and `length` bytes in 1 MiB pieces, then `after` (the next frame).
std::thread send_frame(int fd, uint32_t length, std::string after = std::string()) {
    return std::thread([fd, length, after] {
        const unsigned char word[4] = {
            static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
            static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
        std::string piece(reinterpret_cast<const char*>(word), sizeof word);
        std::vector<char> block(1u << 20, 'f');
        bool ok = ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(piece.size());
        for (uint64_t left = length; ok && left > 0;) {
            const size_t size = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
            const ssize_t sent = ::send(fd, block.data(), size, MSG_NOSIGNAL);
            ok = sent > 0;
            left -= ok ? static_cast<uint64_t>(sent) : 0;
        }
        if (ok && !after.empty()) {
            ::send(fd, after.data(), after.size(), MSG_NOSIGNAL);
        }
    });
}

// The process's peak resident memory (VmHWM), in MiB.
double peak_resident_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmHWM:") == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

void BM_Frame_LargestAloneUnderTwoGiB(benchmark::State& state) {
    for (auto _ : state) {
        const auto pair = test_support::make_loopback_pair();
        const auto budget = boost::make_shared<mtl::utility::frame_budget_t>(2048ull << 20);
        mtl::utility::CMtlToBinaryAdapterStream stream(test_support::socket_device(pair.server), budget);
        std::thread peer = send_frame(pair.client, kLargest);
        const std::vector<char> frame = stream.ReadBinary();
        state.counters["held_MiB"] = static_cast<double>(budget->in_use()) / (1u << 20);
        peer.join();
        ::close(pair.client);
        if (frame.size() != kLargest) {
            state.SkipWithError("the frame did not arrive whole");
        }
    }
    state.counters["peak_rss_MiB"] = peak_resident_mib();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kLargest);
}

void BM_Frame_LargestRefusedUnderTheDefault(benchmark::State& state) {
    for (auto _ : state) {
        const auto pair = test_support::make_loopback_pair();
        const auto budget = boost::make_shared<mtl::utility::frame_budget_t>();
        mtl::utility::CMtlToBinaryAdapterStream stream(test_support::socket_device(pair.server), budget);
        std::thread peer = send_frame(pair.client, kLargest, std::string("\x02\x00\x00\x00ok", 6));
        bool refused = false;
        try {
            stream.ReadBinary();
        } catch (const mtl::utility::frame_refused_exc_t&) {
            refused = true;
        }
        state.counters["held_MiB"] = static_cast<double>(budget->in_use()) / (1u << 20);
        const bool in_step = stream.ReadMessage() == "ok";
        peer.join();
        ::close(pair.client);
        if (!refused || !in_step) {
            state.SkipWithError("the frame was not refused and read past");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kLargest);
}

void BM_Recv_SameBytes(benchmark::State& state) {
    std::vector<char> buffer(kLargest);
    for (auto _ : state) {
        const auto pair = test_support::make_loopback_pair();
        std::thread peer = send_frame(pair.client, kLargest);
        char word[4];
        bool ok = ::recv(pair.server, word, sizeof word, MSG_WAITALL) == static_cast<ssize_t>(sizeof word);
        for (size_t done = 0; ok && done < buffer.size();) {
            const ssize_t got = ::recv(pair.server, buffer.data() + done, buffer.size() - done, 0);
            ok = got > 0;
            done += ok ? static_cast<size_t>(got) : 0;
        }
        peer.join();
        ::close(pair.client);
        ::close(pair.server);
        if (!ok) {
            state.SkipWithError("the bytes did not arrive");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kLargest);
}

BENCHMARK(BM_Frame_LargestAloneUnderTwoGiB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frame_LargestRefusedUnderTheDefault)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Recv_SameBytes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The runs' names: each runs one iteration in real time.
bench::ratio_options_t one_iteration() {
    bench::ratio_options_t options;
    options.suffixes = {"/iterations:1/real_time"};
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    return bench::run_with_ratios(argc, argv,
                                  {{"BM_Frame_LargestAloneUnderTwoGiB", "BM_Recv_SameBytes"},
                                   {"BM_Frame_LargestRefusedUnderTheDefault", "BM_Recv_SameBytes"}},
                                  one_iteration());
}
