// bench::ratio_reporter_t: the console output of a benchmark program, followed by one line per
// pair of benchmarks giving both rates and their ratio (ours / the yardstick):
//
//   bench::ratio_reporter_t reporter({{"BM_Layer_Store", "BM_Raw_Store_KeptOpen"}});
//   benchmark::RunSpecifiedBenchmarks(&reporter);
//   reporter.PrintRatios();   // "BM_Layer_Store / BM_Raw_Store_KeptOpen: 51234 / 60321 per second, ratio
//   0.849"
//
// The rate of a run is its items per second, or its bytes per second when it counts no items;
// when both runs of a pair count bytes as well, the line adds both in MiB/s. A pair is printed
// for each suffix ("/threads:4") under which both runs exist, and left out when one is missing.
//
// A program that only compares pairs has run_with_ratios as the whole of its main:
//
//   int main(int argc, char** argv) { return bench::run_with_ratios(argc, argv, {{"BM_Ours", "BM_Raw"}}); }
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {

struct ratio_pair_t {
    const char* ours;
    const char* yardstick;
};

struct ratio_options_t {
    // The rate's unit in the printed line.
    const char* unit = "per second";
    // Digits after the point of the printed rates.
    int decimals = 0;
    // Appended to both names of every pair; the names as they stand by default.
    std::vector<std::string> suffixes{""};
};

class ratio_reporter_t : public benchmark::ConsoleReporter {
public:
    explicit ratio_reporter_t(std::vector<ratio_pair_t> pairs, ratio_options_t options = ratio_options_t())
        : pairs_(std::move(pairs)), options_(std::move(options)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            rate_t rate;
            const auto items = run.counters.find("items_per_second");
            const auto bytes = run.counters.find("bytes_per_second");
            if (bytes != run.counters.end()) {
                rate.bytes = bytes->second.value;
                rate.main = rate.bytes;
            }
            if (items != run.counters.end()) {
                rate.main = items->second.value;
            }
            if (rate.main > 0 || rate.bytes > 0) {
                rates_[run.benchmark_name()] = rate;
            }
        }
    }

    // The rate of the run of that name; 0 when there was none.
    double rate(const std::string& name) const {
        const auto found = rates_.find(name);
        return found != rates_.end() ? found->second.main : 0;
    }

    void PrintRatios() const {
        for (const ratio_pair_t& pair : pairs_) {
            for (const std::string& suffix : options_.suffixes) {
                const auto ours = rates_.find(pair.ours + suffix);
                const auto theirs = rates_.find(pair.yardstick + suffix);
                if (ours == rates_.end() || theirs == rates_.end() || theirs->second.main <= 0) {
                    continue;
                }
                std::printf("%s / %s%s: %.*f / %.*f %s", pair.ours, pair.yardstick, suffix.c_str(),
                            options_.decimals, ours->second.main, options_.decimals, theirs->second.main,
                            options_.unit);
                if (ours->second.bytes > 0 && theirs->second.bytes > 0 &&
                    ours->second.bytes != ours->second.main) {
                    std::printf(", %.1f / %.1f MiB/s", ours->second.bytes / (1024 * 1024),
                                theirs->second.bytes / (1024 * 1024));
                }
                std::printf(", ratio %.3f\n", ours->second.main / theirs->second.main);
            }
        }
    }

private:
    struct rate_t {
        double main = 0;
        double bytes = 0;
    };

    const std::vector<ratio_pair_t> pairs_;
    const ratio_options_t options_;
    std::map<std::string, rate_t> rates_;
};

// Runs the benchmarks the command line selects with a ratio_reporter_t of `pairs`, then prints
// the ratios: the main's result (1 for an argument the library does not know).
inline int run_with_ratios(int argc, char** argv, std::vector<ratio_pair_t> pairs,
                           ratio_options_t options = ratio_options_t()) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    ratio_reporter_t reporter(std::move(pairs), std::move(options));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
