// A ZFS commander on a machine without the agents, with the system's own fixed path.
#include <string>

#include <gtest/gtest.h>

#include "service/commanders/zfs_commander.h"
#include "tests/support/sandbox.h"
#include "tests/support/what_of.h"

namespace {

TEST(ZfsCommanderSandbox, MissingAgentFailsNamingTheFixedPath) {
    if (!test_support::in_sandbox()) {
        return;
    }
    const std::string path = "/opt/kavor/tpx/kavorzfsagent";
    EXPECT_EQ(test_support::what_of([] { commanders::zfs::CZfsCommander zfs; }),
              "Executable file [" + path + "] was not found.\nFailed to start '" + path +
                  "' executable.\nFailed to create '" + path + "' agent.");
}

}  // namespace
