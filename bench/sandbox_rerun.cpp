#include "bench/sandbox_rerun.h"

#include <unistd.h>

#include <cstdio>

#include "tests/support/sandbox.h"
#include "tests/support/zfs_test_environment.h"

namespace bench {

std::string run_self_in_sandbox(int argc, char** argv, const std::vector<std::string>& tpx_files) {
    const auto& zfs = test_support::zfs_test_environment_t::get();
    if (!zfs.is_available()) {
        return zfs.unavailable_reason();
    }
    const auto& sandbox = test_support::sandbox_environment_t::get();
    if (!sandbox.is_available()) {
        return sandbox.unavailable_reason();
    }
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        return "the program's own path is unknown";
    }
    std::vector<std::string> command{std::string(self, static_cast<size_t>(n))};
    for (int i = 1; i < argc; ++i) {
        command.emplace_back(argv[i]);
    }
    test_support::sandbox_options_t options;
    options.zfs = true;
    options.tpx_files = tpx_files;
    const int turn = zfs.lock_test_turn();
    const test_support::sandbox_run_t run = test_support::run_in_sandbox(command, options);
    ::close(turn);
    if (run.code == 77) {
        return "no sandbox could be made here: " + run.err;
    }
    std::fputs(run.out.c_str(), stdout);
    // Standard error is unbuffered: without the flush its text would cut into the results.
    std::fflush(stdout);
    std::fputs(run.err.c_str(), stderr);
    if (run.code != 0) {
        std::fprintf(stderr, "the run inside the sandbox ended with %s\n", run.describe().c_str());
    }
    return "";
}

}  // namespace bench
