// The retried file system calls beside the bare calls on a local file: a call that succeeds at
// once should cost what the system call costs (ratio about 1), because the options record and
// statfs are consulted only after a failure with errno 512.
//
//   build/release/bench/kavor_bench_retried_calls --benchmark_filter=Stat
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "CommonLib/files/retried_calls.h"

namespace {

// One file for all runs, removed at exit.
const std::string& file_path() {
    static const std::string path = [] {
        char name[] = "/tmp/kavor-bench-retried.XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0) {
            ::close(fd);
        }
        std::atexit([] { ::unlink(file_path().c_str()); });
        return std::string(name);
    }();
    return path;
}

void BM_StatBare(benchmark::State& state) {
    const char* path = file_path().c_str();
    struct stat record {};
    for (auto _ : state) {
        benchmark::DoNotOptimize(::stat(path, &record));
    }
}
BENCHMARK(BM_StatBare);

void BM_StatRetried(benchmark::State& state) {
    const char* path = file_path().c_str();
    struct stat record {};
    for (auto _ : state) {
        benchmark::DoNotOptimize(posix::retry_stat(path, &record));
    }
}
BENCHMARK(BM_StatRetried);

void BM_OpenCloseBare(benchmark::State& state) {
    const char* path = file_path().c_str();
    for (auto _ : state) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(fd);
        ::close(fd);
    }
}
BENCHMARK(BM_OpenCloseBare);

void BM_OpenCloseRetried(benchmark::State& state) {
    const char* path = file_path().c_str();
    for (auto _ : state) {
        const int fd = posix::retry_open(path, O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(fd);
        ::close(fd);
    }
}
BENCHMARK(BM_OpenCloseRetried);

}  // namespace

BENCHMARK_MAIN();
