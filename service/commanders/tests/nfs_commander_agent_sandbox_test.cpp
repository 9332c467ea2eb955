// The NFS commander driving the real kavornfsagent, installed in the sandbox at
// its fixed path
// "/opt/kavor/tpx/kavornfsagent", over the real exportfs and the stand-in
// journal.
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include "CommonLib/text/date_time.h"
#include "service/commanders/nfs_commander.h"
#include "service/config/service_config.h"
#include "tests/support/sandbox.h"
#include "tests/support/stand_ins.h"

namespace {

using commanders::nfs::CNfsCommander;

// As in the service process: a write to an agent that has gone fails instead of
// ending it.
const bool kSigpipeIgnored = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;

// Both ends of the statistics period are built here, so the text has to follow this one format, as
// "2024-05-01 00:00:00" does.
util::CDateTime utc(const std::string& text) {
    return util::CDateTime::Parse(text, "%Y-%m-%d %H:%M:%S");
}

TEST(NfsCommanderAgentSandbox, ExportsListsCountsAndUnexportsThroughTheInstalledAgent) {
    test_support::sandbox_options_t options;
    options.tpx_files = {KAVOR_NFS_AGENT};
    // The checks below run only in the process for which in_sandbox returns true; elsewhere the
    // test ends here without having checked anything.
    if (!test_support::in_sandbox(options)) {
        return;
    }
    const std::string folder = std::string(std::getenv("TMPDIR"));
    const std::string path = folder + "/a share";
    boost::filesystem::create_directories(path);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Load reads it.
    std::ofstream(folder + "/KavorTpxConfig") << "FipsMode = no\nBaseLogPath = " << folder << "\n";
    CServiceConfig::Instance().Load(folder + "/KavorTpxConfig");
    const test_support::stand_ins_t stand_ins;
    stand_ins.add_journal_entry("2024-05-01 12:00:00", "rpc.mountd",
                                "successful authentication for IP 10.0.0.5 as *");
    stand_ins.add_journal_entry("2024-05-01 13:00:00", "rpc.mountd",
                                "successful authentication for IP 10.0.0.7 as *");
    stand_ins.add_journal_entry("2024-05-01 13:30:00", "rpc.mountd",
                                "successful authentication for IP 10.0.0.5 as *");
    stand_ins.add_journal_entry("2024-05-03 12:00:00", "rpc.mountd",
                                "successful authentication for IP 10.0.0.9 as *");

    commanders::agent_timing_t timing;
    timing.exit_wait.poll_ms = 20;
    CNfsCommander nfs(commanders::nfs::GetNfsAgentPath(), timing);
    const auto options_map = commanders::nfs::GetDefaultNfsClientOptions();
    nfs.ExportDir(path, {{"host1", options_map}, {"host2", options_map}});

    const nfs_export_points_t points = nfs.ListExports();
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].path, path);
    std::vector<std::string> clients;
    for (const SNfsClientEntry& entry : points[0].clients) {
        clients.push_back(entry.client);
        // The clients were exported with the default options, yet each listed entry must carry a
        // "sec" option.
        EXPECT_EQ(entry.options.count("sec"), 1u);
    }
    // The order in which clients are listed is not part of what is checked, so the names are
    // sorted before the comparison.
    std::sort(clients.begin(), clients.end());
    EXPECT_EQ(clients, (std::vector<std::string>{"host1", "host2"}));

    EXPECT_EQ(nfs.GetExportStatistics(utc("2024-05-01 00:00:00"), utc("2024-05-02 00:00:00")),
              (std::vector<std::string>{"10.0.0.5", "10.0.0.7"}));

    nfs.UnexportDir(path);
    EXPECT_TRUE(nfs.ListExports().empty());
    // "Exit", then the agent's own end with exit code 0.
    nfs.Shutdown();
    // Shutdown is called by hand instead of being left to the end of the commander, because the
    // process object has to be still there to be asked for its state and exit code.
    EXPECT_FALSE(nfs.GetProcess()->IsRunning());
    EXPECT_EQ(nfs.GetProcess()->GetExitCode(), 0);
}

}  // namespace
