// Performance log benchmark: perf::LogEvent records of an enabled id with
// (int32, uint64) arguments per second through perf::CPerfLog into a file of a
// temporary folder, beside the floor: a raw loop that stamps the same 34-byte
// record with the monotonic clock, appends it to a buffer of the same size and
// write(2)s the buffer to a file when the next record does not fit. Also the
// cost of an event whose id the log does not record. After the runs it prints
// the pair's rates and their ratio. No result is asserted; the numbers are for
// reading.
//
//   build/release/bench/kavor_bench_perf_log [--benchmark_filter=Raw]
//
// The pair to compare: BM_PerfLog_LogEvent / BM_Raw_AppendAndWrite.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "CommonLib/logging/perf/log_event.h"
#include "CommonLib/logging/perf/perf_log.h"
#include "CommonLib/logging/perf/perf_record.h"
#include "bench/ratio_reporter.h"

namespace {

constexpr uint32_t kEventId = 0x103;       // read (enter)
constexpr uint32_t kDisabledId = 0x1503;   // a socket event, never enabled here
constexpr uint64_t kBufferSize = 1 << 20;  // the agent's default PerfBufSize
constexpr uint32_t kPayloadSize = 14;      // 0, int32, 1, uint64

// A folder of its own under /tmp (mode 0700), removed with its files at the
// end.
class temp_dir_t {
public:
    temp_dir_t() {
        char pattern[] = "/tmp/kavor-perf-bench.XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        path_ = pattern;
    }
    ~temp_dir_t() {
        for (const char* name : {"/perf.bin", "/raw.bin"}) {
            ::unlink((path_ + name).c_str());
        }
        ::rmdir(path_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

temp_dir_t& folder() {
    static temp_dir_t dir;
    return dir;
}

uint64_t now_ns() {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

void count(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * (perf::kRecordHeaderSize + kPayloadSize));
}

void BM_PerfLog_LogEvent(benchmark::State& state) {
    auto& log = perf::CPerfLog::Instance();
    log.GetFilter().Clear();
    log.GetFilter().EnableEvent(kEventId);
    log.Open(folder().path() + "/perf.bin", kBufferSize);
    int32_t fd = 3;
    uint64_t offset = 0;
    for (auto _ : state) {
        perf::LogEvent(kEventId, fd, offset);
        offset += 4096;
    }
    log.Flush();
    log.Close();
    log.GetFilter().Clear();
    ::unlink((folder().path() + "/perf.bin").c_str());
    count(state);
}
BENCHMARK(BM_PerfLog_LogEvent);

void BM_Raw_AppendAndWrite(benchmark::State& state) {
    const std::string path = folder().path() + "/raw.bin";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        state.SkipWithError("cannot create the raw file");
        return;
    }
    std::vector<uint8_t> buffer(kBufferSize);
    uint64_t used = 0;
    uint8_t record[perf::kRecordHeaderSize + kPayloadSize];
    perf::record_header_t header;
    header.event_id = kEventId;
    header.length = kPayloadSize;
    header.thread_hash = perf::current_thread_hash();
    uint64_t offset = 0;
    const auto flush = [&] {
        if (used != 0 && ::write(fd, buffer.data(), used) != static_cast<ssize_t>(used)) {
            state.SkipWithError("write failed");
        }
        used = 0;
    };
    for (auto _ : state) {
        header.time = now_ns();
        perf::store_header(header, record);
        uint8_t* payload = record + perf::kRecordHeaderSize;
        payload[0] = perf::kArgInt;
        perf::detail::put_le32(payload + 1, 3);
        payload[5] = perf::kArgFileSize;
        perf::detail::put_le64(payload + 6, offset);
        offset += 4096;
        if (kBufferSize - used < sizeof record) {
            flush();
        }
        std::memcpy(buffer.data() + used, record, sizeof record);
        used += sizeof record;
        benchmark::ClobberMemory();
    }
    flush();
    ::close(fd);
    ::unlink(path.c_str());
    count(state);
}
BENCHMARK(BM_Raw_AppendAndWrite);

// What every call site pays while no program switches the log on.
void BM_PerfLog_DisabledEvent(benchmark::State& state) {
    perf::CPerfLog::Instance().GetFilter().Clear();
    perf::CPerfLog::Instance().GetFilter().EnableEvent(kEventId);  // the table exists, the id is off
    int32_t fd = 3;
    uint64_t offset = 0;
    for (auto _ : state) {
        perf::LogEvent(kDisabledId, fd, offset);
        benchmark::DoNotOptimize(offset);
        ++offset;
    }
    perf::CPerfLog::Instance().GetFilter().Clear();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PerfLog_DisabledEvent);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    folder();
    bench::ratio_options_t options;
    options.unit = "records/s";
    bench::ratio_reporter_t reporter({{"BM_PerfLog_LogEvent", "BM_Raw_AppendAndWrite"}}, options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    const double disabled = reporter.rate("BM_PerfLog_DisabledEvent");
    if (disabled > 0) {
        std::printf("BM_PerfLog_DisabledEvent: %.2f ns per call\n", 1e9 / disabled);
    }
    benchmark::Shutdown();
    return 0;
}
