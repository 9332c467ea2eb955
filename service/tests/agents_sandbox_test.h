// GoogleTest fixture for tests of the service that run the real agents on a real pool with the
// system's fixed paths: each test body runs again inside a new sandbox (tests/support/sandbox.h)
// with "/opt/kavor/tpx" holding the built agents, and there gets a temporary folder, a fresh
// ZFS pool in it, a service configuration (FIPS off, logs and the database in the folder) and a
// new database. Outside, the fixture holds the machine-wide ZFS test turn while the sandbox
// runs. Without ZFS or a sandbox the test is skipped with the reason.
//
//     class ShareSandboxTest : public test_support::AgentsSandboxTest {};
//     TEST_F(ShareSandboxTest, ExportsTheShare) {
//         if (!inside()) return;
//         ... pool().name() ... folder() ... database_path() ...
//     }
#pragma once

#include <stdlib.h>

#include <csignal>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "service/config/service_config.h"
#include "service/database/database.h"
#include "tests/support/sandbox.h"
#include "tests/support/zfs_pool_test.h"
#include "tests/support/zfs_test_environment.h"

namespace test_support {

class AgentsSandboxTest : public ZfsPoolTest {
protected:
    void SetUp() override {
        require_zfs();
        if (HasFatalFailure() || IsSkipped()) {
            return;
        }
        if (!sandbox_environment_t::is_inside()) {
            // The pool is made inside and goes with the sandbox: all within this turn.
            take_test_turn();
            return;
        }
        // As in the service process: a write to an agent that has gone fails instead of ending it.
        std::signal(SIGPIPE, SIG_IGN);
        ::setenv("PATH", zfs_test_environment_t::path_with_front_command().c_str(), 1);
        ::setenv("LD_LIBRARY_PATH", zfs_test_environment_t::stand_in_library_folder().c_str(), 1);
        make_pool("kavor agents");
        const std::string config = folder() + "/KavorTpxConfig";
        std::ofstream(config) << "FipsMode = no\nBaseLogPath = " << folder()
                              << "\nDatabasePath = " << database_path() << "\n";
        CServiceConfig::Instance().Load(config);
        database::Initialize(database_path());
    }

    // The agents the sandbox gets in "/opt/kavor/tpx".
    virtual sandbox_options_t sandbox_options() const {
        sandbox_options_t options;
        options.zfs = true;
#ifdef KAVOR_ZFS_AGENT
        options.tpx_files.push_back(KAVOR_ZFS_AGENT);
#endif
#ifdef KAVOR_NFS_AGENT
        options.tpx_files.push_back(KAVOR_NFS_AGENT);
#endif
        return options;
    }

    // in_sandbox with sandbox_options(): true inside, where the body goes on.
    bool inside() {
        return in_sandbox(sandbox_options());
    }

    std::string database_path() const {
        return folder() + "/tpx.db";
    }
};

}  // namespace test_support
