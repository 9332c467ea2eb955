// ZFS agent benchmark: commands through a running kavorzfsagent, each beside the raw zfs command
// doing the same work on the same zfs-fuse pools: a small one (its root and four file systems) and
// a big one (its root and 49 file systems, each with four snapshots: 50 datasets, 200 snapshots):
//   BM_Agent_ListDatasets/<datasets> / BM_Zfs_List/<datasets>   "ListDatasets" of a pool (every
//       record with sizes, properties, mountpoint and snapshots) beside `zfs list -H -r -t all`
//       with those columns, on both pools;
//   BM_Agent_GetDatasetInfo / BM_Zfs_GetAll      "GetDatasetInfo" of one file system of the big
//       pool beside `zfs get all` of it;
//   BM_Agent_CreateSnapshot / BM_Zfs_Snapshot    "CreateSnapshot" beside `zfs snapshot`.
// Each agent round trip is two lines in and the answer and prompt out. Each agent run also counts
// the tool processes the platform layer started per call ("tools" in its row: the lines its
// KAVOR_ZFS_STANDIN_TOOL_LOG file gained, divided by the calls), a figure that does not depend on
// the machine's load. After the runs it prints one line per pair with both rates and their ratio,
// then the tool processes per call of each agent run. Without a usable ZFS (root, /dev/fuse,
// zfs-fuse) every run is skipped with the reason. No result is asserted.
//
//   build/release/bench/kavor_bench_zfs_agent [--benchmark_filter=List]
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/streams/line_io.h"
#include "CommonLib/threads/child_process.h"
#include "CommonLib/threads/pipe.h"
#include "CommonLib/threads/pipe_io_dev.h"
#include "bench/ratio_reporter.h"
#include "platform/zfs/tool_runner.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zfs_test_environment.h"
#include "tests/support/zfs_test_pool.h"

namespace {

using pipe_dev_t = io::TPipeIoDev<boost::shared_ptr<posix::CPipe>>;

// The datasets of the two pools, their roots included.
constexpr int kSmallPool = 5;
constexpr int kBigPool = 50;

// The pools, their datasets and the running agent, made on first use and kept for all runs.
class bench_setup_t {
public:
    static bench_setup_t& get() {
        static bench_setup_t setup;
        return setup;
    }

    // Empty when ZFS can be used, else why not.
    const std::string& skip_reason() const { return reason_; }
    const std::string& pool() const { return pool_->name(); }
    // The pool whose datasets number `datasets`: kSmallPool or kBigPool.
    const std::string& pool(int datasets) const {
        return datasets == kBigPool ? big_->name() : pool_->name();
    }

    // The tool processes the agent's platform layer has started so far.
    long tool_runs() const {
        std::ifstream log(tool_log_);
        long lines = 0;
        std::string line;
        while (std::getline(log, line)) {
            ++lines;
        }
        return lines;
    }

    // One command, its answer and the next prompt; false when the answer was not a success. The
    // answer is read in blocks, as the service reads it, so the time is the agent's.
    bool call(const std::string& request) {
        const auto& device = child_->GetIoDev();
        if (!io::write_block(*device, request.data(), request.size())) {
            return false;
        }
        const int fd = dynamic_cast<pipe_dev_t&>(*device).get_read_pipe()->GetReadFd();
        static const std::string kPromptEnd = "\n>\n";
        answer_.clear();
        char block[65536];
        while (answer_.size() < kPromptEnd.size() ||
               answer_.compare(answer_.size() - kPromptEnd.size(), kPromptEnd.size(), kPromptEnd) != 0) {
            const ssize_t n = ::read(fd, block, sizeof block);
            if (n <= 0) {
                return false;
            }
            answer_.append(block, static_cast<size_t>(n));
        }
        return answer_.compare(0, 7, "Invoke\n") == 0 && answer_.find("result=\"true\"") != std::string::npos;
    }

private:
    bench_setup_t() {
        const auto& zfs = test_support::zfs_test_environment_t::get();
        if (!zfs.is_available()) {
            reason_ = zfs.unavailable_reason();
            return;
        }
        try {
            turn_ = zfs.lock_test_turn();
            pool_ = std::make_unique<test_support::zfs_test_pool_t>(
                folder_.path(), test_support::zfs_test_pool_t::options_t());
            for (const char* name : {"/alpha", "/beta", "/gamma", "/delta"}) {
                zfsstandin::run_tool("/sbin/zfs", {"create", pool_->name() + name});
            }
            big_ = std::make_unique<test_support::zfs_test_pool_t>(
                folder_.path(), test_support::zfs_test_pool_t::options_t());
            for (int i = 1; i < kBigPool; ++i) {
                zfsstandin::run_tool("/sbin/zfs", {"create", big_->name() + "/fs" + std::to_string(i)});
            }
            for (int i = 1; i <= 4; ++i) {
                zfsstandin::run_tool("/sbin/zfs",
                                     {"snapshot", "-r", big_->name() + "@s" + std::to_string(i)});
            }
            posix::CChildProcess::SStartParams params(logging::dmn_section(),
                                                      {"--log", folder_.path() + "/agent.log"}, true);
            params.SetEnvironment(
                {{"PATH", test_support::zfs_test_environment_t::path_with_front_command()},
                 {"LD_LIBRARY_PATH", test_support::zfs_test_environment_t::stand_in_library_folder()},
                 {zfsstandin::kToolLogVariable, tool_log_}});
            child_ = boost::make_shared<posix::CChildProcess>(KAVOR_ZFS_AGENT, params);
            std::string line;
            while (io::read_line(*child_->GetIoDev(), line) && line != ">") {
            }
        } catch (const std::exception& e) {
            reason_ = e.what();
        }
    }
    ~bench_setup_t() {
        if (child_) {
            call("<MTLCommand class=\"zfs\" method=\"Exit\" />\n<MTLCommandArgs />\n");
            child_->WaitForExit();
        }
        big_.reset();
        pool_.reset();
        if (turn_ >= 0) {
            ::close(turn_);
        }
    }

    std::string reason_;
    std::string answer_;
    int turn_ = -1;
    test_support::temp_folder_t folder_{"kavor zfs bench"};
    const std::string tool_log_ = folder_.path() + "/tools.log";
    std::unique_ptr<test_support::zfs_test_pool_t> pool_;
    std::unique_ptr<test_support::zfs_test_pool_t> big_;
    boost::shared_ptr<posix::CChildProcess> child_;
};

bool skipped(benchmark::State& state) {
    const std::string& reason = bench_setup_t::get().skip_reason();
    if (!reason.empty()) {
        state.SkipWithError(reason.c_str());
    }
    return !reason.empty();
}

// Tool processes per call of each agent run, by its label, in the order of the runs.
std::vector<std::pair<std::string, double>>& tools_per_call() {
    static std::vector<std::pair<std::string, double>> runs;
    return runs;
}

// Notes the tool processes per call since `before` in the run's row and for the summary.
void count_tools(benchmark::State& state, long before, const std::string& label) {
    if (state.iterations() == 0) {
        return;
    }
    const double per_call = static_cast<double>(bench_setup_t::get().tool_runs() - before) /
                            static_cast<double>(state.iterations());
    state.counters["tools"] = per_call;
    tools_per_call().emplace_back(label, per_call);
}

std::string string_item(const std::string& key, const std::string& value) {
    return "<Item key=\"" + key + "\" type=\"EString\" value=\"" + value + "\" />";
}

void BM_Agent_ListDatasets(benchmark::State& state) {
    if (skipped(state)) {
        return;
    }
    auto& setup = bench_setup_t::get();
    const int datasets = static_cast<int>(state.range(0));
    const std::string request = "<MTLCommand class=\"zfs\" method=\"ListDatasets\" />\n<MTLCommandArgs>" +
                                string_item("poolName", setup.pool(datasets)) + "</MTLCommandArgs>\n";
    const long before = setup.tool_runs();
    for (auto _ : state) {
        if (!setup.call(request)) {
            state.SkipWithError("ListDatasets failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    count_tools(state, before, "ListDatasets of " + std::to_string(datasets) + " datasets");
}
BENCHMARK(BM_Agent_ListDatasets)
    ->Arg(kSmallPool)
    ->Arg(kBigPool)
    ->UseRealTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

void BM_Zfs_List(benchmark::State& state) {
    if (skipped(state)) {
        return;
    }
    const std::string pool = bench_setup_t::get().pool(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto listed = zfsstandin::run_tool(
            "/sbin/zfs", {"list", "-H", "-r", "-t", "all", "-o",
                          "name,type,used,avail,compression,dedup,mounted,mountpoint", pool});
        if (!listed.succeeded()) {
            state.SkipWithError(listed.error_text().c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Zfs_List)
    ->Arg(kSmallPool)
    ->Arg(kBigPool)
    ->UseRealTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// A file system in the middle of the big pool.
std::string looked_up_dataset() {
    return bench_setup_t::get().pool(kBigPool) + "/fs" + std::to_string(kBigPool / 2);
}

void BM_Agent_GetDatasetInfo(benchmark::State& state) {
    if (skipped(state)) {
        return;
    }
    auto& setup = bench_setup_t::get();
    const std::string request = "<MTLCommand class=\"zfs\" method=\"GetDatasetInfo\" />\n<MTLCommandArgs>" +
                                string_item("datasetName", looked_up_dataset()) + "</MTLCommandArgs>\n";
    const long before = setup.tool_runs();
    for (auto _ : state) {
        if (!setup.call(request)) {
            state.SkipWithError("GetDatasetInfo failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    count_tools(state, before, "GetDatasetInfo on " + std::to_string(kBigPool) + " datasets");
}
BENCHMARK(BM_Agent_GetDatasetInfo)->UseRealTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_Zfs_GetAll(benchmark::State& state) {
    if (skipped(state)) {
        return;
    }
    const std::string dataset = looked_up_dataset();
    for (auto _ : state) {
        const auto got = zfsstandin::run_tool("/sbin/zfs", {"get", "all", dataset});
        if (!got.succeeded()) {
            state.SkipWithError(got.error_text().c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Zfs_GetAll)->UseRealTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_Agent_CreateSnapshot(benchmark::State& state) {
    if (skipped(state)) {
        return;
    }
    auto& setup = bench_setup_t::get();
    int n = 0;
    const long before = setup.tool_runs();
    for (auto _ : state) {
        const std::string request =
            "<MTLCommand class=\"zfs\" method=\"CreateSnapshot\" />\n<MTLCommandArgs>" +
            string_item("datasetName", setup.pool() + "/alpha") +
            string_item("snapshotName", "agent" + std::to_string(n++)) + "</MTLCommandArgs>\n";
        if (!setup.call(request)) {
            state.SkipWithError("CreateSnapshot failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    count_tools(state, before, "CreateSnapshot");
}
BENCHMARK(BM_Agent_CreateSnapshot)->UseRealTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_Zfs_Snapshot(benchmark::State& state) {
    if (skipped(state)) {
        return;
    }
    const std::string dataset = bench_setup_t::get().pool() + "/beta";
    int n = 0;
    for (auto _ : state) {
        const auto made =
            zfsstandin::run_tool("/sbin/zfs", {"snapshot", dataset + "@raw" + std::to_string(n++)});
        if (!made.succeeded()) {
            state.SkipWithError(made.error_text().c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Zfs_Snapshot)->UseRealTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    bench::ratio_options_t options;
    options.decimals = 1;
    bench::ratio_reporter_t reporter(
        {{"BM_Agent_ListDatasets/5/iterations:20/real_time", "BM_Zfs_List/5/iterations:20/real_time"},
         {"BM_Agent_ListDatasets/50/iterations:20/real_time", "BM_Zfs_List/50/iterations:20/real_time"},
         {"BM_Agent_GetDatasetInfo/iterations:20/real_time", "BM_Zfs_GetAll/iterations:20/real_time"},
         {"BM_Agent_CreateSnapshot/iterations:20/real_time", "BM_Zfs_Snapshot/iterations:20/real_time"}},
        options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    for (const auto& [label, per_call] : tools_per_call()) {
        std::printf("tool processes per call, %s: %.1f\n", label.c_str(), per_call);
    }
    benchmark::Shutdown();
    return 0;
}
