#include "tests/support/zfs_test_pool.h"

#include <unistd.h>

#include <iostream>
#include <stdexcept>

#include "platform/zfs/tool_output.h"
#include "platform/zfs/tool_runner.h"
#include "tests/support/zfs_test_environment.h"

namespace test_support {

ZfsTestPool::ZfsTestPool(const std::string& folder, const Options& options) {
    std::vector<std::string> args = {ZfsTestEnvironment::FixtureScript(),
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
    const zfsstandin::ToolResult created = zfsstandin::RunTool("/bin/bash", args);
    if (!created.Succeeded()) {
        throw std::runtime_error("cannot create a test pool: " + created.ErrorText());
    }
    for (const auto& line : zfsstandin::SplitLines(created.out)) {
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

ZfsTestPool::~ZfsTestPool() {
    try {
        Destroy();
    } catch (const std::exception& e) {
        std::cerr << "ZfsTestPool: " << e.what() << "\n";
    }
}

void ZfsTestPool::Destroy() {
    if (destroyed_) {
        return;
    }
    const zfsstandin::ToolResult destroyed =
        zfsstandin::RunTool("/bin/bash", {ZfsTestEnvironment::FixtureScript(), "pool-destroy", name_});
    if (!destroyed.Succeeded()) {
        throw std::runtime_error("cannot destroy test pool " + name_ + ": " + destroyed.ErrorText());
    }
    destroyed_ = true;
}

}  // namespace test_support
