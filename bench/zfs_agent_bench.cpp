// ZFS agent benchmark: commands through a running kavorzfsagent, each beside the raw zfs command
// doing the same work on the same zfs-fuse pool (a few datasets):
//   BM_Agent_ListDatasets / BM_Zfs_List          "ListDatasets" of the pool (every record with
//       sizes, properties, mountpoint and snapshots) beside `zfs list -H -r -t all` with those
//       columns;
//   BM_Agent_CreateSnapshot / BM_Zfs_Snapshot    "CreateSnapshot" beside `zfs snapshot`.
// Each agent round trip is two lines in and the answer and prompt out. After the runs it prints
// one line per pair with both rates and their ratio. Without a usable ZFS (root, /dev/fuse,
// zfs-fuse) every run is skipped with the reason. No result is asserted.
//
//   build/release/bench/kavor_bench_zfs_agent [--benchmark_filter=List]
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/streams/line_io.h"
#include "CommonLib/threads/child_process.h"
#include "bench/ratio_reporter.h"
#include "platform/zfs/tool_runner.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zfs_test_environment.h"
#include "tests/support/zfs_test_pool.h"

namespace {

// The pool, its datasets and the running agent, made on first use and kept for all runs.
class bench_setup_t {
public:
    static bench_setup_t& get() {
        static bench_setup_t setup;
        return setup;
    }

    // Empty when ZFS can be used, else why not.
    const std::string& skip_reason() const { return reason_; }
    const std::string& pool() const { return pool_->name(); }

    // One command, its answer and the next prompt; false when the answer was not a success.
    bool call(const std::string& request) {
        const auto& device = child_->GetIoDev();
        if (!io::write_block(*device, request.data(), request.size())) {
            return false;
        }
        bool succeeded = false;
        std::string line;
        while (io::read_line(*device, line) && line != ">") {
            succeeded = succeeded || line.find("result=\"true\"") != std::string::npos;
        }
        return succeeded;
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
            posix::CChildProcess::SStartParams params(logging::dmn_section(),
                                                      {"--log", folder_.path() + "/agent.log"}, true);
            params.SetEnvironment(
                {{"PATH", test_support::zfs_test_environment_t::path_with_front_command()},
                 {"LD_LIBRARY_PATH", test_support::zfs_test_environment_t::stand_in_library_folder()}});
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
        pool_.reset();
        if (turn_ >= 0) {
            ::close(turn_);
        }
    }

    std::string reason_;
    int turn_ = -1;
    test_support::temp_folder_t folder_{"kavor zfs bench"};
    std::unique_ptr<test_support::zfs_test_pool_t> pool_;
    boost::shared_ptr<posix::CChildProcess> child_;
};

bool skipped(benchmark::State& state) {
    const std::string& reason = bench_setup_t::get().skip_reason();
    if (!reason.empty()) {
        state.SkipWithError(reason.c_str());
    }
    return !reason.empty();
}

void BM_Agent_ListDatasets(benchmark::State& state) {
    if (skipped(state)) {
        return;
    }
    auto& setup = bench_setup_t::get();
    const std::string request =
        "<MTLCommand class=\"zfs\" method=\"ListDatasets\" />\n<MTLCommandArgs><Item key=\"poolName\" "
        "type=\"EString\" value=\"" +
        setup.pool() + "\" /></MTLCommandArgs>\n";
    for (auto _ : state) {
        if (!setup.call(request)) {
            state.SkipWithError("ListDatasets failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Agent_ListDatasets)->UseRealTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_Zfs_List(benchmark::State& state) {
    if (skipped(state)) {
        return;
    }
    const std::string pool = bench_setup_t::get().pool();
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
BENCHMARK(BM_Zfs_List)->UseRealTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_Agent_CreateSnapshot(benchmark::State& state) {
    if (skipped(state)) {
        return;
    }
    auto& setup = bench_setup_t::get();
    int n = 0;
    for (auto _ : state) {
        const std::string request =
            "<MTLCommand class=\"zfs\" method=\"CreateSnapshot\" />\n<MTLCommandArgs><Item "
            "key=\"datasetName\" "
            "type=\"EString\" value=\"" +
            setup.pool() + "/alpha\" /><Item key=\"snapshotName\" type=\"EString\" value=\"agent" +
            std::to_string(n++) + "\" /></MTLCommandArgs>\n";
        if (!setup.call(request)) {
            state.SkipWithError("CreateSnapshot failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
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
        {{"BM_Agent_ListDatasets/iterations:20/real_time", "BM_Zfs_List/iterations:20/real_time"},
         {"BM_Agent_CreateSnapshot/iterations:20/real_time", "BM_Zfs_Snapshot/iterations:20/real_time"}},
        options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
