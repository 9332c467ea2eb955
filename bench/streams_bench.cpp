// Stream benchmarks: small values written through the 1 MiB write cache beside the same values
// written straight to the device, and blocks taken from the buffer pool beside fresh zero-filled
// allocations of the same size. No result is asserted; the numbers are for reading.
//
//   build/release/bench/kavor_bench_streams [--benchmark_filter=Cached]
//
// The pairs to compare:
//   BM_CachedSmallWrites / BM_DirectSmallWrites   4-byte words to a device of one system call each
//   BM_PooledBlock       / BM_FreshBlock          128 KiB blocks taken and handed back
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include "CommonLib/streams/buffered_bin_stream.h"
#include "CommonLib/streams/bufs_pool.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/streams/io_dev.h"

namespace {

// Passes every write to /dev/null with one write(2), as a socket device makes one system call
// per write, and counts the calls.
class sink_dev_t : public io::io_dev_t {
public:
    sink_dev_t() : fd_(::open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
    ~sink_dev_t() override { ::close(fd_); }
    uint64_t read(void*, uint64_t) override { return 0; }
    uint64_t write(const void* buffer, uint64_t size) override {
        ++calls;
        return static_cast<uint64_t>(::write(fd_, buffer, size));
    }
    int64_t calls = 0;

private:
    int fd_;
};

constexpr int kWordsPerStep = 1000;

void BM_CachedSmallWrites(benchmark::State& state) {
    const auto sink = boost::make_shared<sink_dev_t>();
    io::buffered_bin_stream_tt stream(sink);
    const uint32_t word = 0x01020304;
    for (auto _ : state) {
        for (int i = 0; i < kWordsPerStep; ++i) {
            io::write_exact(stream, &word, sizeof word);
        }
        stream.flush();
    }
    state.SetItemsProcessed(state.iterations() * kWordsPerStep);
    state.counters["device_calls"] = static_cast<double>(sink->calls);
}
BENCHMARK(BM_CachedSmallWrites);

void BM_DirectSmallWrites(benchmark::State& state) {
    const auto sink = boost::make_shared<sink_dev_t>();
    io::binary_stream_tt stream(sink);
    const uint32_t word = 0x01020304;
    for (auto _ : state) {
        for (int i = 0; i < kWordsPerStep; ++i) {
            io::write_exact(stream, &word, sizeof word);
        }
    }
    state.SetItemsProcessed(state.iterations() * kWordsPerStep);
    state.counters["device_calls"] = static_cast<double>(sink->calls);
}
BENCHMARK(BM_DirectSmallWrites);

constexpr uint64_t kBlockSize = 128 * 1024;

void BM_PooledBlock(benchmark::State& state) {
    io::block::bufs_pool_t pool;
    pool.return_buffer(pool.get_buffer(kBlockSize));
    for (auto _ : state) {
        io::block::bufs_pool_t::block_ptr_t block = pool.get_buffer(kBlockSize);
        benchmark::DoNotOptimize(block->data());
        pool.return_buffer(block);
    }
}
BENCHMARK(BM_PooledBlock);

void BM_FreshBlock(benchmark::State& state) {
    for (auto _ : state) {
        const auto block = boost::make_shared<cnt::array_t<char>>(kBlockSize, '\0');
        benchmark::DoNotOptimize(block->data());
    }
}
BENCHMARK(BM_FreshBlock);

}  // namespace

BENCHMARK_MAIN();
