// Running the zfs front command as the agent finds it: from its folder, with that folder first on
// PATH, for the tests of the stand-in and the front command.
#pragma once

#include <string>
#include <vector>

#include "platform/zfs/tool_runner.h"
#include "tests/support/zfs_test_environment.h"

namespace test_support {

inline zfsstandin::child_launch_t front_command_launch(const std::vector<std::string>& args) {
    zfsstandin::child_launch_t launch;
    launch.path = zfs_test_environment_t::front_command_folder() + "/zfs";
    launch.args = args;
    launch.env = {{"PATH", zfs_test_environment_t::path_with_front_command()}};
    return launch;
}

// The front command's exit code and output for `args`.
inline zfsstandin::tool_result_t run_front_command(const std::vector<std::string>& args) {
    return zfsstandin::run_tool(front_command_launch(args));
}

}  // namespace test_support
