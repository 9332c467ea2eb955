#include "tests/support/zfs_test_pool.h"

#include <unistd.h>

#include <iostream>
#include <sstream>
#include <stdexcept>

#include "platform/zfs/tool_output.h"
#include "platform/zfs/tool_runner.h"
#include "tests/support/zfs_test_environment.h"

namespace test_support {

zfs_test_pool_t::zfs_test_pool_t(const std::string& folder, const options_t& options) {
    std::vector<std::string> args = {zfs_test_environment_t::fixture_script(),
                                     "pool-create",
                                     "--owner",
                                     std::to_string(::getpid()),
                                     "--devices",
                                     std::to_string(options.devices),
                                     "--size",
                                     options.size};
    if (options.mirror) {
        args.push_back("--mirror");
    }
    args.insert(args.end(), {"--", folder});
    const zfsstandin::tool_result_t created = zfsstandin::run_tool("/bin/bash", args);
    if (!created.succeeded()) {
        throw std::runtime_error("cannot create a test pool: " + created.error_text());
    }
    for (const auto& line : zfsstandin::split_lines(created.out)) {
        const auto tab = line.find('\t');
        const std::string key = line.substr(0, tab);
        const std::string value = tab == std::string::npos ? std::string() : line.substr(tab + 1);
        if (key == "pool") {
            name_ = value;
        } else if (key == "device") {
            devices_.push_back(value);
        } else if (key == "mountpoint") {
            mountpoint_ = value;
        }
    }
    if (name_.empty()) {
        throw std::runtime_error("zfs-fixture pool-create named no pool: " + created.out);
    }
}

zfs_test_pool_t::~zfs_test_pool_t() {
    try {
        destroy();
    } catch (const std::exception& e) {
        std::cerr << "ZfsTestPool: " << e.what() << "\n";
    }
}

void zfs_test_pool_t::destroy() {
    if (destroyed_) {
        return;
    }
    const zfsstandin::tool_result_t destroyed =
        zfsstandin::run_tool("/bin/bash", {zfs_test_environment_t::fixture_script(), "pool-destroy", name_});
    if (!destroyed.succeeded()) {
        throw std::runtime_error("cannot destroy test pool " + name_ + ": " + destroyed.error_text());
    }
    destroyed_ = true;
}

std::string zfs_test_pool_t::loss() const {
    const zfsstandin::tool_result_t lost =
        zfsstandin::run_tool("/bin/bash", {zfs_test_environment_t::fixture_script(), "pool-lost", name_});
    std::string text = lost.out;
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

std::vector<std::string> zfs_snapshot_names(const std::string& dataset) {
    const zfsstandin::tool_result_t listed = zfsstandin::run_tool(
        zfsstandin::kRealZfs, {"list", "-H", "-t", "snapshot", "-o", "name", "-r", dataset});
    std::vector<std::string> names;
    std::istringstream lines(listed.out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at_sign = line.find('@');
        if (at_sign != std::string::npos && line.compare(0, at_sign, dataset) == 0) {
            names.push_back(line.substr(at_sign + 1));
        }
    }
    return names;
}

}  // namespace test_support
