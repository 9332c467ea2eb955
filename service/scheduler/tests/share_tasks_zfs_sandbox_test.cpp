// The share tasks as the service runs them: the process-wide task scheduler on a manual clock,
// shares made and changed through the method handlers, the real agents at "/opt/kavor/tpx" on a
// pool made in the sandbox, the database in the test's folder, and the central server's
// stand-in on loopback, whose endpoint and certificate are stored where the notifier reads them.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/make_shared.hpp>

#include "scheduler/tests/manual_job_clock.h"
#include "service/database/shares_table.h"
#include "service/database/snapshots_table.h"
#include "service/handlers/tests/handler_test_support.h"
#include "service/scheduler/task_scheduler.h"
#include "service/storage/storage_manager.h"
#include "service/storage/storage_sync.h"
#include "service/tests/agents_sandbox_test.h"
#include "tests/support/hqs_test_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/zfs_test_pool.h"

namespace {

using test_support::call_method;
using test_support::input;
using test_support::manual_job_clock_t;
using test_support::utc_seconds;
using test_support::value;
using test_support::zfs_snapshot_names;

// Stops the process-wide scheduler's worker before the test process ends, also on a failure.
struct scheduler_stop_t {
    ~scheduler_stop_t() { CTaskScheduler::Instance().Stop(); }
};

// Each tick runs agents on zfs-fuse: generous limits for a loaded machine.
constexpr int kTickTimeoutMs = 120000;

class ShareTasksSandboxTest : public test_support::AgentsSandboxTest {
protected:
    void SetUp() override {
#ifndef KAVOR_NFS_AGENT
        GTEST_SKIP() << "the NFS agent is not built";
#endif
        test_support::AgentsSandboxTest::SetUp();
    }
    boost::optional<SSnapshotInfo> row(const std::string& dataset, const std::string& snapshot) const {
        return database::LoadSnapshot(snapshot, dataset, database_path());
    }
};

TEST_F(ShareTasksSandboxTest, TakeAndPruneBackupsOnScheduleAndFollowPolicyChangesAndRestores) {
    if (!inside()) {
        return;
    }
    const test_support::scoped_time_zone_t utc("UTC");
    const auto clock = boost::make_shared<manual_job_clock_t>(utc_seconds(2024, 1, 5, 9, 15, 0));
    CTaskScheduler::SetInstanceClock(clock);
    // The central server the tasks notify; it outlives the scheduler's worker.
    const test_support::hqs_test_server_t hqs;
    const scheduler_stop_t stop;
    storage::StoreHqsConnectionParameters({hqs.endpoint()}, hqs.client_certificate_pem(),
                                          hqs.client_key_pem());

    // Created without a policy at 09:15: both tasks every 2 hours, first at 10:00.
    const std::string dataset = pool().name() + "/share";
    const std::string created =
        call_method("CreateShare",
                    input(value("dataset", dataset) + "<clientHosts><value Val=\"host1\" /></clientHosts>" +
                          value("mountPoint", folder() + "/share")));
    ASSERT_NE(created.find(value("succeeded", "true")), std::string::npos) << created;
    const SShareInfo share = *database::LoadShare(dataset, database_path());
    ASSERT_EQ(CTaskScheduler::Instance().GetShareTasks(share.shareId).size(), 2u);
    // Older backups: one past any retention, two that 30 days keep and 3 days do not.
    for (const auto& old : {std::make_pair("old1", utc_seconds(2023, 12, 1, 8, 0, 0)),
                            std::make_pair("old2", utc_seconds(2023, 12, 20, 8, 0, 0)),
                            std::make_pair("old3", utc_seconds(2023, 12, 21, 8, 0, 0))}) {
        boost::optional<SSnapshotInfo> made;
        const time_t when = old.second;
        storage::CreateSnapshot(dataset, dataset, old.first, made, [when] { return util::CDateTime(when); });
    }

    test_support::log_capture_t capture;
    clock->set_wall(utc_seconds(2024, 1, 5, 10, 0, 0));
    ASSERT_TRUE(clock->tick(kTickTimeoutMs));  // 10:00:15: the cycle has run
    const std::string first = capture.bodies();
    const std::string snapshot = "snapshot_20240105_100015";
    const auto backup = row(dataset, snapshot);
    ASSERT_TRUE(backup) << first;
    EXPECT_EQ(backup->zfsDataset, dataset);
    const size_t created_at =
        first.find("CBackupTask: backup created " + dataset + "@" + snapshot + ", session ");
    ASSERT_NE(created_at, std::string::npos) << first;
    EXPECT_NE(first.find(" is succeeded true\n", created_at), std::string::npos) << first;
    const size_t retention_at =
        first.find("Running 'RetentionTask': snapshot retention count: 3, retention days: 3\n");
    EXPECT_NE(retention_at, std::string::npos) << first;
    EXPECT_LT(created_at, retention_at);
    // RemoveBackups: of the four, the newest three stay and the oldest, 35 days old, goes.
    EXPECT_FALSE(row(dataset, "old1"));
    EXPECT_EQ(zfs_snapshot_names(dataset), (std::vector<std::string>{"old2", "old3", snapshot}));
    // Both tasks asked the central server to rescan the share: the backup task, then the
    // retention task. Each notification's command is answered before its task goes on, so the
    // stand-in holds both by the end of the tick.
    EXPECT_EQ(first.find("Failed to notify HQS"), std::string::npos) << first;
    std::vector<std::string> rescans;
    for (const auto& command : hqs.received()) {
        if (command.method == "RescanRequired") {
            rescans.push_back(command.class_name + " " + command.args->GetString("dataset"));
        }
    }
    EXPECT_EQ(rescans, (std::vector<std::string>(2, "tpxRepository " + dataset)));

    // A policy update to 30 retention days reaches the running retention task.
    const std::string policy =
        "<PolicyInfo><Task Name=\"RetentionTask\" RetentionDays=\"30\" /></PolicyInfo>";
    const std::string updated =
        call_method("UpdateShare", input(value("dataset", dataset) + value("policy", policy)));
    ASSERT_NE(updated.find(value("succeeded", "true")), std::string::npos) << updated;
    clock->set_wall(utc_seconds(2024, 1, 5, 12, 0, 0));
    ASSERT_TRUE(clock->tick(kTickTimeoutMs));  // 12:00:15
    EXPECT_NE(
        capture.bodies().find("Running 'RetentionTask': snapshot retention count: 3, retention days: 30\n"),
        std::string::npos)
        << capture.bodies();
    // 16 days old: kept by 30 days, where 3 would have removed it.
    EXPECT_TRUE(row(dataset, "old2"));

    // After a restore the share lives in the clone, where the next backup goes.
    const std::string restored =
        call_method("RestoreFromBackup", input(value("dataset", dataset) + value("snapshot", snapshot)));
    ASSERT_NE(restored.find(value("succeeded", "true")), std::string::npos) << restored;
    const std::string clone = dataset + ":_:" + snapshot;
    clock->set_wall(utc_seconds(2024, 1, 5, 14, 0, 0));
    ASSERT_TRUE(clock->tick(kTickTimeoutMs));  // 14:00:15
    EXPECT_NE(
        capture.bodies().find("CBackupTask: backup created " + clone + "@snapshot_20240105_140015, session "),
        std::string::npos)
        << capture.bodies();
    const auto in_clone = row(dataset, "snapshot_20240105_140015");
    ASSERT_TRUE(in_clone);
    EXPECT_EQ(in_clone->zfsDataset, clone);
    EXPECT_EQ(zfs_snapshot_names(clone), (std::vector<std::string>{"snapshot_20240105_140015"}));

    // A backup task run manually has no key; the retention task keeps its own.
    const std::string manual =
        "<PolicyInfo><Task Name=\"BackupTask\"><Schedule RunManually=\"true\" ResumeMissedBackup=\"false\" />"
        "</Task></PolicyInfo>";
    ASSERT_NE(call_method("UpdateShare", input(value("dataset", dataset) + value("policy", manual)))
                  .find(value("succeeded", "true")),
              std::string::npos);
    const auto tasks = CTaskScheduler::Instance().GetShareTasks(share.shareId);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0]->GetIndex(), 1);
}

// The wall clock set 40 days on (a virtual machine restored, an NTP step) over a share on the
// default schedule, every 2 hours: the first tick after the step catches up once, with one
// backup and one retention run, and the 40 minutes after it take none.
TEST_F(ShareTasksSandboxTest, AWallClockSetFortyDaysOnTakesOneBackupAndOneRetentionRun) {
    if (!inside()) {
        return;
    }
    const test_support::scoped_time_zone_t utc("UTC");
    const auto clock = boost::make_shared<manual_job_clock_t>(utc_seconds(2024, 1, 5, 9, 15, 0));
    CTaskScheduler::SetInstanceClock(clock);
    const test_support::hqs_test_server_t hqs;
    const scheduler_stop_t stop;
    storage::StoreHqsConnectionParameters({hqs.endpoint()}, hqs.client_certificate_pem(),
                                          hqs.client_key_pem());
    const std::string dataset = pool().name() + "/share";
    const std::string created =
        call_method("CreateShare",
                    input(value("dataset", dataset) + "<clientHosts><value Val=\"host1\" /></clientHosts>" +
                          value("mountPoint", folder() + "/share")));
    ASSERT_NE(created.find(value("succeeded", "true")), std::string::npos) << created;

    clock->set_wall(utc_seconds(2024, 1, 5, 10, 0, 0));
    ASSERT_TRUE(clock->tick(kTickTimeoutMs));  // 10:00:15: both tasks run
    while (clock->wall_now() < utc_seconds(2024, 1, 5, 10, 10, 0)) {
        ASSERT_TRUE(clock->tick(kTickTimeoutMs));
    }
    test_support::log_capture_t capture;
    clock->set_wall(utc_seconds(2024, 2, 14, 10, 10, 0));
    for (int tick = 0; tick < 160; ++tick) {  // until 10:50:00
        ASSERT_TRUE(clock->tick(kTickTimeoutMs));
    }
    const std::string log = capture.bodies();
    EXPECT_EQ(zfs_snapshot_names(dataset),
              (std::vector<std::string>{"snapshot_20240105_100015", "snapshot_20240214_101015"}));
    size_t retention_runs = 0;
    for (size_t at = log.find("Running 'RetentionTask'"); at != std::string::npos;
         at = log.find("Running 'RetentionTask'", at + 1)) {
        ++retention_runs;
    }
    EXPECT_EQ(retention_runs, 1u) << log;
    size_t rescans = 0;
    for (const auto& command : hqs.received()) {
        rescans += command.method == "RescanRequired" ? 1 : 0;
    }
    // Two at 10:00:15, two after the step.
    EXPECT_EQ(rescans, 4u);
    const auto tasks =
        CTaskScheduler::Instance().GetShareTasks(database::LoadShare(dataset, database_path())->shareId);
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(boost::posix_time::to_simple_string(tasks[0]->GetNextRun()), "2024-Feb-14 12:00:00");
    EXPECT_EQ(boost::posix_time::to_simple_string(tasks[1]->GetNextRun()), "2024-Feb-14 12:00:00");
}

// How many times `part` occurs in `text`.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The wall clock set back by whole ticks (a virtual machine restored, an NTP step) over a share
// backed up hourly: the engine takes the starts of the hours it goes through again, and each
// backup was named after its tick's second, which the earlier run of that start had: ZFS refused
// the name and the revisited start made no backup. Every start after the step makes one now,
// under the name with a suffix; stepped back 1 h after the run, no start is taken twice.
TEST_F(ShareTasksSandboxTest, AWallClockSetBackByWholeTicksMakesABackupAtEveryStartAfterTheStep) {
    if (!inside()) {
        return;
    }
    const test_support::scoped_time_zone_t utc("UTC");
    const auto clock = boost::make_shared<manual_job_clock_t>(utc_seconds(2024, 1, 5, 9, 15, 0));
    CTaskScheduler::SetInstanceClock(clock);
    const scheduler_stop_t stop;
    const std::string dataset = pool().name() + "/share";
    const std::string hourly =
        "<PolicyInfo><Task Name=\"BackupTask\"><Schedule RunManually=\"false\" ResumeMissedBackup=\"false\" "
        "Version=\"1\" Type=\"3\"><PeriodicallyInfo Time=\"01:00\" /><RetryInfo Enabled=\"false\" />"
        "</Schedule></Task></PolicyInfo>";
    const std::string created =
        call_method("CreateShare",
                    input(value("dataset", dataset) + "<clientHosts><value Val=\"host1\" /></clientHosts>" +
                          value("mountPoint", folder() + "/share") + value("policy", hourly)));
    ASSERT_NE(created.find(value("succeeded", "true")), std::string::npos) << created;
    const auto tick_until = [&](time_t wall) {
        while (clock->wall_now() < wall) {
            ASSERT_TRUE(clock->tick(kTickTimeoutMs));
        }
    };
    tick_until(utc_seconds(2024, 1, 5, 12, 10, 0));  // backups at 10:00:15, 11:00:15 and 12:00:15
    ASSERT_EQ(zfs_snapshot_names(dataset).size(), 3u);

    struct step_t {
        const char* name;
        time_t from;  // the wall clock is set here first (a step on, one start caught up)
        int64_t back;
        time_t until;
        size_t backups;  // the starts taken after the step back
    };
    const int64_t hour = 3600;
    const step_t steps[] = {
        {"1 h back after the run", utc_seconds(2024, 1, 5, 12, 10, 0), hour,
         utc_seconds(2024, 1, 5, 12, 10, 0), 0},
        {"2 h back", utc_seconds(2024, 1, 5, 12, 10, 0), 2 * hour, utc_seconds(2024, 1, 5, 12, 10, 0), 2},
        {"25 h back", utc_seconds(2024, 1, 6, 12, 10, 0), 25 * hour, utc_seconds(2024, 1, 5, 12, 10, 15), 1},
    };
    for (const step_t& step : steps) {
        SCOPED_TRACE(step.name);
        if (clock->wall_now() != step.from) {
            clock->set_wall(step.from);
            ASSERT_TRUE(clock->tick(kTickTimeoutMs));
        }
        const size_t before = zfs_snapshot_names(dataset).size();
        test_support::log_capture_t capture;
        clock->set_wall(clock->wall_now() - step.back);
        tick_until(step.until);
        const std::string log = capture.bodies();
        EXPECT_EQ(occurrences(log, "CBackupTask: backup created "), step.backups) << log;
        EXPECT_EQ(occurrences(log, " is succeeded true\n"), step.backups) << log;
        EXPECT_EQ(log.find("CBackupTask: failed"), std::string::npos) << log;
        EXPECT_EQ(zfs_snapshot_names(dataset).size(), before + step.backups);
    }
    // The revisited seconds' backups, each under a name of its own.
    const std::vector<std::string> names = zfs_snapshot_names(dataset);
    for (const char* name :
         {"snapshot_20240105_110015_1", "snapshot_20240105_120015_1", "snapshot_20240105_120015_2"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
}

// The wall clock set back 25 h over a share on the default schedule, every 2 hours, after a day
// of backups: each start of the day gone through again was named after the second its earlier
// run had, and ZFS refused all twelve. Each makes its backup now, under a name of its own.
TEST_F(ShareTasksSandboxTest, AWallClockSetBackADayOverTheDefaultScheduleMakesEveryBackupOfThatDayAgain) {
    if (!inside()) {
        return;
    }
    const test_support::scoped_time_zone_t utc("UTC");
    const auto clock = boost::make_shared<manual_job_clock_t>(utc_seconds(2024, 1, 5, 9, 15, 0));
    CTaskScheduler::SetInstanceClock(clock);
    const scheduler_stop_t stop;
    const std::string dataset = pool().name() + "/share";
    const std::string created =
        call_method("CreateShare",
                    input(value("dataset", dataset) + "<clientHosts><value Val=\"host1\" /></clientHosts>" +
                          value("mountPoint", folder() + "/share")));
    ASSERT_NE(created.find(value("succeeded", "true")), std::string::npos) << created;
    const auto tick_until = [&](time_t wall) {
        while (clock->wall_now() < wall) {
            ASSERT_TRUE(clock->tick(kTickTimeoutMs));
        }
    };
    // A day: backups at 10:00:15, 12:00:15, ..., 08:00:15 the next morning.
    tick_until(utc_seconds(2024, 1, 6, 9, 10, 0));
    const std::vector<std::string> day = zfs_snapshot_names(dataset);
    ASSERT_EQ(day.size(), 12u);

    test_support::log_capture_t capture;
    clock->set_wall(clock->wall_now() - 25 * 3600);
    tick_until(utc_seconds(2024, 1, 6, 9, 10, 0));
    const std::string log = capture.bodies();
    EXPECT_EQ(occurrences(log, "CBackupTask: backup created "), 12u) << log;
    EXPECT_EQ(log.find("CBackupTask: failed"), std::string::npos) << log;
    const std::vector<std::string> names = zfs_snapshot_names(dataset);
    EXPECT_EQ(names.size(), 24u);
    for (const std::string& earlier : day) {
        EXPECT_NE(std::find(names.begin(), names.end(), earlier + "_1"), names.end()) << earlier;
    }
}

}  // namespace
