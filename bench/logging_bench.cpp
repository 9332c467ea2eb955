// Logging benchmarks: formatted log lines per second through the log core into a file,
// beside spdlog's basic and rotating file sinks writing the same lines, and the message
// formatter beside fmt::format on the same arguments. No result is asserted; the numbers are
// for reading. The run ends with one line per pair: both rates and their ratio (ours / spdlog).
//
//   build/release/bench/kavor_bench_logging [--benchmark_filter=Log]
//
// The pairs to compare:
//   BM_Log_PosixLogFile           / BM_Spdlog_Rotating,        the programs' log file receiver
//                                   BM_Spdlog_Buffered         (posix::posix_log_file_t: flock
//                                                              held, records gathered in its
//                                                              64 KiB buffer) with rotation checks
//                                                              on, beside spdlog's rotating and
//                                                              basic sinks with stdio buffering
//   BM_Log_PosixLogFileUnbuffered / BM_Spdlog_Rotating-        the same receiver writing every
//                                   FlushEveryLine,            record at once, beside both sinks
//                                   BM_Spdlog_FlushEveryLine   flushed after every line
//   BM_Log_FileDescriptor         / BM_Spdlog_FlushEveryLine   one write(2) per line (a bare descriptor)
//   BM_Log_BufferedFile           / BM_Spdlog_Buffered         stdio buffering, flushed at the end
//   BM_FormatMessage*             / BM_FmtFormat*              the same message, "%N" / "{}" forms
// Both rotating files share one size limit, 1 GiB, which no run reaches: what is measured is
// the line path with its size checks, not the compression of a rotation.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/format_message.h"
#include "CommonLib/logging/log.h"
#include "CommonLib/logging/log_file_settings.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/posix_log_file.h"
#include "bench/fd_log_file.h"
#include "bench/ratio_reporter.h"

namespace {

// Both sides format these same three arguments, so a pair differs in its logging path and not in
// its text. Filled in, the message is 98 characters: 32 of fixed text, 17 of share name, 39 of
// path and 10 digits.
const std::string kShare = "backup_share_0042";
const std::string kPath = "/mnt/KavorBackup/pool/backup_share_0042";
const unsigned long kSize = 1073741824ul;

// The log core's layout, as spdlog writes it: "[14.03.2025 09:05:07.042] <tid> cli      | text".
const char* const kSpdlogPattern = "[%d.%m.%Y %H:%M:%S.%e] <%t> %-9n| %v";

// The size limit of both rotating files (see the file comment) and spdlog's archive count.
const uint64_t kRotationSize = uint64_t{1} << 30;
// Given to both set_log_file_limits and spdlog's rotating sinks, so the two sides run under the
// same settings.
const size_t kRotationCount = 10;

// Holds the loggers that the file benchmarks write to. main fills it in before the run, so opening
// files is not part of a timed loop, and the threads of one run share one logger. buffered_file
// points to the same file object that buffered_log writes to; it is kept under its own type
// because main calls flush() on it at the end.
struct targets_t {
    std::string folder;
    boost::shared_ptr<logging::log_t> posix_log;
    std::unique_ptr<logging::log_section_t> posix_section;
    boost::shared_ptr<logging::log_t> unbuffered_log;
    std::unique_ptr<logging::log_section_t> unbuffered_section;
    std::shared_ptr<spdlog::logger> spdlog_rotating_flushing;
    std::shared_ptr<spdlog::logger> spdlog_rotating;
    boost::shared_ptr<logging::log_t> fd_log;
    boost::shared_ptr<logging::log_t> buffered_log;
    boost::shared_ptr<bench::stdio_log_file_t> buffered_file;
    std::unique_ptr<logging::log_section_t> fd_section;
    std::unique_ptr<logging::log_section_t> buffered_section;
    std::shared_ptr<spdlog::logger> spdlog_flushing;
    std::shared_ptr<spdlog::logger> spdlog_buffered;
};

// Points to a local of main, set before the benchmarks run and cleared before the loggers are
// released. The file benchmarks dereference it with no null check, so they can run only between
// those two points; the formatter benchmarks do not use it.
targets_t* g_targets = nullptr;

// Looks the section up once, outside the loop, so that the timed part is just the formatting and
// the writing of one line.
void BM_Log_PosixLogFile(benchmark::State& state) {
    logging::log_section_t& log = *g_targets->posix_section;
    for (auto _ : state) {
        log.message("Share: %1 set mount point: %2, size %3", kShare, kPath, kSize);
    }
    // One iteration logs one line, so the library's items per second are lines per second. Each
    // thread reports its own iterations and the library adds them up.
    state.SetItemsProcessed(state.iterations());
}
// Runs once with one thread and once with four that contend for the same log. The library adds
// "/threads:1" and "/threads:4" to the names, the endings that main lists in its suffixes.
BENCHMARK(BM_Log_PosixLogFile)->Threads(1)->Threads(4);

// Same loop as BM_Log_PosixLogFile; the difference lies in the log behind the section, which main
// opens with buffered set to false.
void BM_Log_PosixLogFileUnbuffered(benchmark::State& state) {
    logging::log_section_t& log = *g_targets->unbuffered_section;
    for (auto _ : state) {
        log.message("Share: %1 set mount point: %2, size %3", kShare, kPath, kSize);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Log_PosixLogFileUnbuffered)->Threads(1)->Threads(4);

// The flush after each line is not visible here: main sets flush_on(info) on this logger, and
// info() logs at exactly that level.
void BM_Spdlog_RotatingFlushEveryLine(benchmark::State& state) {
    spdlog::logger& log = *g_targets->spdlog_rotating_flushing;
    for (auto _ : state) {
        log.info("Share: {} set mount point: {}, size {}", kShare, kPath, kSize);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Spdlog_RotatingFlushEveryLine)->Threads(1)->Threads(4);

// This logger has no flush level set, so its lines gather in the stdio buffer and reach the file
// as that fills; main flushes the rest after the run.
void BM_Spdlog_Rotating(benchmark::State& state) {
    spdlog::logger& log = *g_targets->spdlog_rotating;
    for (auto _ : state) {
        log.info("Share: {} set mount point: {}, size {}", kShare, kPath, kSize);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Spdlog_Rotating)->Threads(1)->Threads(4);

// The receiver here is bench::fd_log_file_t, which has no buffer of its own, so each iteration
// includes at least one system call.
void BM_Log_FileDescriptor(benchmark::State& state) {
    logging::log_section_t& log = *g_targets->fd_section;
    for (auto _ : state) {
        log.message("Share: %1 set mount point: %2, size %3", kShare, kPath, kSize);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Log_FileDescriptor)->Threads(1)->Threads(4);

void BM_Spdlog_FlushEveryLine(benchmark::State& state) {
    spdlog::logger& log = *g_targets->spdlog_flushing;
    for (auto _ : state) {
        log.info("Share: {} set mount point: {}, size {}", kShare, kPath, kSize);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Spdlog_FlushEveryLine)->Threads(1)->Threads(4);

// The receiver is bench::stdio_log_file_t, whose write() only hands the record to fwrite; most
// iterations therefore pay for a copy into memory and not for a system call.
void BM_Log_BufferedFile(benchmark::State& state) {
    logging::log_section_t& log = *g_targets->buffered_section;
    for (auto _ : state) {
        log.message("Share: %1 set mount point: %2, size %3", kShare, kPath, kSize);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Log_BufferedFile)->Threads(1)->Threads(4);

// Serves as the divisor of two pairs, BM_Log_PosixLogFile and BM_Log_BufferedFile, so a change
// here moves both ratios.
void BM_Spdlog_Buffered(benchmark::State& state) {
    spdlog::logger& log = *g_targets->spdlog_buffered;
    for (auto _ : state) {
        log.info("Share: {} set mount point: {}, size {}", kShare, kPath, kSize);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Spdlog_Buffered)->Threads(1)->Threads(4);

// Measures formatting alone, with no log or file. Each iteration builds a new string, so the cost
// of its allocation is included, as it is in BM_FmtFormat.
void BM_FormatMessage(benchmark::State& state) {
    for (auto _ : state) {
        std::string text = format_message("Share: %1 set mount point: %2, size %3", kShare, kPath, kSize);
        // Without this the compiler could see that the text is never read and drop the work being
        // measured.
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatMessage);

// Passes the same arguments through "{}" placeholders, so its format string is the very one that
// BM_FmtFormat uses.
void BM_FormatMessageBraces(benchmark::State& state) {
    for (auto _ : state) {
        std::string text = format_message("Share: {} set mount point: {}, size {}", kShare, kPath, kSize);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatMessageBraces);

void BM_FmtFormat(benchmark::State& state) {
    for (auto _ : state) {
        std::string text = fmt::format("Share: {} set mount point: {}, size {}", kShare, kPath, kSize);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FmtFormat);

// One small integer and little text, 17 characters when filled in as "Child PID [4242].", so the
// fixed cost of a call weighs more than copying does.
void BM_FormatMessageShort(benchmark::State& state) {
    for (auto _ : state) {
        std::string text = format_message("Child PID [%1].", 4242);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatMessageShort);

void BM_FmtFormatShort(benchmark::State& state) {
    for (auto _ : state) {
        std::string text = fmt::format("Child PID [{}].", 4242);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FmtFormatShort);

}  // namespace

// The order matters: the loggers are made first, the benchmarks run next, the ratios are printed
// from what the reporter saw, and only then are the files closed and removed.
int main(int argc, char** argv) {
    // Initialize takes the library's own flags out of argv, so whatever is left is unknown.
    // Stopping here comes before the folder is made and leaves nothing to clean up.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }

    // mkdtemp writes the chosen name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char folder[] = "/tmp/kavor_bench_XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    targets_t targets;
    targets.folder = folder;
    // Each receiver has a file of its own, so no two loggers write to the same one. A path added
    // here also belongs in the removal list at the end.
    const std::string fd_path = targets.folder + "/kavor_fd.log";
    const std::string buffered_path = targets.folder + "/kavor_buffered.log";
    const std::string spdlog_flushing_path = targets.folder + "/spdlog_flushing.log";
    const std::string spdlog_buffered_path = targets.folder + "/spdlog_buffered.log";
    const std::string posix_path = targets.folder + "/kavor_posix.log";
    const std::string unbuffered_path = targets.folder + "/kavor_posix_unbuffered.log";
    const std::string spdlog_rotating_flushing_path = targets.folder + "/spdlog_rotating_flushing.log";
    const std::string spdlog_rotating_path = targets.folder + "/spdlog_rotating.log";

    // The programs' receiver and rotation settings; the limit is set before the log exists.
    logging::set_log_file_limits(kRotationSize, kRotationCount);
    targets.posix_log =
        boost::make_shared<logging::log_t>(boost::make_shared<posix::posix_log_file_t>(posix_path));
    targets.posix_log->set_rotation_enabled(true);
    targets.posix_section.reset(new logging::log_section_t("cli", targets.posix_log));
    // Only buffered is changed; the other options keep their defaults, as they do for the receiver
    // above.
    posix::log_file_open_options_t unbuffered;
    unbuffered.buffered = false;
    targets.unbuffered_log = boost::make_shared<logging::log_t>(
        boost::make_shared<posix::posix_log_file_t>(unbuffered_path, unbuffered));
    targets.unbuffered_log->set_rotation_enabled(true);
    targets.unbuffered_section.reset(new logging::log_section_t("cli", targets.unbuffered_log));
    // spdlog registers each logger by name and throws when a name is already taken, so the four
    // loggers need different names.
    targets.spdlog_rotating_flushing = spdlog::rotating_logger_mt(
        "cli-rotating-flushing", spdlog_rotating_flushing_path, kRotationSize, kRotationCount);
    targets.spdlog_rotating_flushing->set_pattern(kSpdlogPattern);
    targets.spdlog_rotating_flushing->flush_on(spdlog::level::info);
    targets.spdlog_rotating =
        spdlog::rotating_logger_mt("cli-rotating", spdlog_rotating_path, kRotationSize, kRotationCount);
    targets.spdlog_rotating->set_pattern(kSpdlogPattern);

    // These two logs get no rotation call, unlike the two above: their counterparts are spdlog's
    // basic sinks, which do not rotate.
    targets.fd_log = boost::make_shared<logging::log_t>(boost::make_shared<bench::fd_log_file_t>(fd_path));
    targets.buffered_file = boost::make_shared<bench::stdio_log_file_t>(buffered_path);
    targets.buffered_log = boost::make_shared<logging::log_t>(targets.buffered_file);
    targets.fd_section.reset(new logging::log_section_t("cli", targets.fd_log));
    targets.buffered_section.reset(new logging::log_section_t("cli", targets.buffered_log));

    // The last argument truncates the file on opening. The pattern's "%-9n" pads the name on the
    // right, so "cli" is followed by six spaces.
    targets.spdlog_flushing = spdlog::basic_logger_mt("cli", spdlog_flushing_path, true);
    targets.spdlog_flushing->set_pattern(kSpdlogPattern);
    targets.spdlog_flushing->flush_on(spdlog::level::info);
    targets.spdlog_buffered = spdlog::basic_logger_mt("cli-buffered", spdlog_buffered_path, true);
    targets.spdlog_buffered->set_pattern(kSpdlogPattern);
    // Set once every member is filled in, since the benchmarks use the pointers without checking
    // them.
    g_targets = &targets;

    bench::ratio_options_t options;
    options.unit = "lines per second";
    // The formatter benchmarks are registered without Threads and keep their plain names, hence
    // the empty ending; the file benchmarks run under names such as
    // "BM_Log_FileDescriptor/threads:4".
    options.suffixes = {"", "/threads:1", "/threads:4"};
    // In each pair our benchmark comes first and spdlog's or fmt's second, as the ratio is ours
    // over theirs. The names are plain strings, so renaming a benchmark function means changing
    // them here as well.
    bench::ratio_reporter_t reporter({{"BM_Log_PosixLogFile", "BM_Spdlog_Rotating"},
                                      {"BM_Log_PosixLogFile", "BM_Spdlog_Buffered"},
                                      {"BM_Log_PosixLogFileUnbuffered", "BM_Spdlog_RotatingFlushEveryLine"},
                                      {"BM_Log_PosixLogFileUnbuffered", "BM_Spdlog_FlushEveryLine"},
                                      {"BM_Log_FileDescriptor", "BM_Spdlog_FlushEveryLine"},
                                      {"BM_Log_BufferedFile", "BM_Spdlog_Buffered"},
                                      {"BM_FormatMessage", "BM_FmtFormat"},
                                      {"BM_FormatMessageBraces", "BM_FmtFormat"},
                                      {"BM_FormatMessageShort", "BM_FmtFormatShort"}},
                                     options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Has to follow the run, which is what hands the reporter its results.
    reporter.PrintRatios();
    benchmark::Shutdown();

    // Lines still held in the stdio buffers are written out here, after the timing has ended.
    targets.buffered_file->flush();
    targets.spdlog_buffered->flush();
    targets.spdlog_rotating->flush();
    g_targets = nullptr;
    // Assigning an empty set lets go of the loggers held here. spdlog's registry keeps its own
    // reference to each of its loggers, so drop_all is needed too before their files are closed.
    targets = targets_t();
    spdlog::drop_all();
    // rmdir removes only an empty folder, so every file made above has to be in this list.
    for (const std::string& path :
         {fd_path, buffered_path, spdlog_flushing_path, spdlog_buffered_path, posix_path, unbuffered_path,
          spdlog_rotating_flushing_path, spdlog_rotating_path}) {
        std::remove(path.c_str());
    }
    ::rmdir(folder);
    return 0;
}
