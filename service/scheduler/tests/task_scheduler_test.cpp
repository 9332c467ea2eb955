/*
 * Drives CTaskScheduler on a clock the test sets by hand and checks which tasks a share's policy
 * text turns into, when they start and what gets logged. Policy texts come from the small helpers,
 * are wrapped in a share record by make_share and handed to ScheduleShareTasks; job_of then reads
 * the result back per slot, backup at 0 and retention at 1. Expected starts hang on the fixture's
 * clock, 09:15 UTC on 5 January 2024 unless a test moves it. A share is recognised by its id, so a
 * second call with the same id changes the existing job.
 */
#include "service/scheduler/task_scheduler.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/make_shared.hpp>

#include "scheduler/default_task_schedule.h"
#include "scheduler/tests/manual_job_clock.h"
#include "service/database/shares_table.h"
#include "service/handlers/tests/handler_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using boost::posix_time::ptime;
using scheduler::tasks::CBackupTask;
using scheduler::tasks::CRetentionTask;
using test_support::manual_job_clock_t;
using test_support::utc_seconds;

// The id is fixed, so two calls describe the same share with another policy or enabled flag, which
// is how the tests send an update. A test that needs a second share must overwrite shareId.
SShareInfo make_share(const std::string& policy, bool enabled = true) {
    return SShareInfo(guid::guid_t(std::string("{11111111-2222-3333-4444-555555555555}")), "pool/share",
                      "pool/share", "/mnt/share", "host1,host2", "lz4", false, policy, enabled);
}

// The period goes in as HH:MM text: "04:00" is read back through job_of as "Every 4 hours
// (periodical)".
std::string periodic_schedule(const std::string& period) {
    return "<Schedule RunManually=\"false\" ResumeMissedBackup=\"false\" Version=\"1\" Type=\"3\">"
           "<PeriodicallyInfo Time=\"" +
           period + "\" /><RetryInfo Enabled=\"false\" /></Schedule>";
}
// Names no period, and a task that has it takes no default schedule in its place.
const std::string kManual = "<Schedule RunManually=\"true\" ResumeMissedBackup=\"false\" />";

// A task argument has three forms: empty leaves the task out, "-" names it without a schedule so
// that a given default can fill in, and other text is put inside as its schedule. retentionDays
// becomes an attribute of the retention task and is dropped when that task is left out. So ("-",
// "-", "30") names both tasks, with 30 days on the second.
std::string policy_with(const std::string& backup, const std::string& retention,
                        const std::string& retentionDays = "") {
    std::string text = "<PolicyInfo>";
    if (!backup.empty()) {
        text += "<Task Name=\"BackupTask\">" + (backup == "-" ? "" : backup) + "</Task>";
    }
    if (!retention.empty()) {
        text += "<Task Name=\"RetentionTask\"" +
                (retentionDays.empty() ? "" : " RetentionDays=\"" + retentionDays + "\"") + ">" +
                (retention == "-" ? "" : retention) + "</Task>";
    }
    return text + "</PolicyInfo>";
}

// A wall-clock time without a zone; it can be compared with GetNextRun because the fixture sets
// the zone to UTC.
ptime on_jan_5(int hour, int minute) {
    return ptime(boost::gregorian::date(2024, 1, 5),
                 boost::posix_time::hours(hour) + boost::posix_time::minutes(minute));
}

// The share's job by slot: the task's calendar in words, "-" for a slot without a task.
std::vector<std::string> job_of(const CTaskScheduler& scheduler, const SShareInfo& share) {
    std::vector<std::string> result = {"-", "-"};
    for (const CTaskScheduler::task_ptr_t& task : scheduler.GetShareTasks(share.shareId)) {
        // at() throws on an index above 1, so a task in an unexpected slot fails the test instead
        // of writing past the vector.
        result.at(task->GetIndex()) = task->GetSchedule().ToLogString(false);
    }
    return result;
}

const std::string kEvery2 = "Every 2 hours (periodical)";

class TaskSchedulerTest : public ::testing::Test {
protected:
    const boost::shared_ptr<manual_job_clock_t>& clock() const { return clock_; }

private:
    // Declared before the clock, so the zone object is made first and destroyed last.
    test_support::scoped_time_zone_t zone_{"UTC"};
    // Shared with the scheduler, so set_wall moves the time that an existing scheduler sees.
    const boost::shared_ptr<manual_job_clock_t> clock_ =
        boost::make_shared<manual_job_clock_t>(utc_seconds(2024, 1, 5, 9, 15, 0));
};

TEST_F(TaskSchedulerTest, AShareWithoutAPolicyGetsBothDefaultTasksOnlyWhenADefaultIsGiven) {
    CTaskScheduler scheduler(clock());
    const SShareInfo share = make_share("<PolicyInfo />");
    // At start-up: no default, no job.
    scheduler.ScheduleShareTasks(share);
    EXPECT_TRUE(scheduler.GetShareTasks(share.shareId).empty());

    // Made after the first call, so the log checked below starts with the call that passes a
    // default.
    test_support::log_capture_t capture;
    scheduler.ScheduleShareTasks(share, GetDefaultTaskSchedule());
    EXPECT_EQ(job_of(scheduler, share), (std::vector<std::string>{kEvery2, kEvery2}));
    const auto tasks = scheduler.GetShareTasks(share.shareId);
    // Asserted before the indexing below, which would be undefined on a shorter vector.
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0]->GetName(), "BackupTask id: {11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(tasks[1]->GetName(), "RetentionTask id: {11111111-2222-3333-4444-555555555555}");
    EXPECT_TRUE(tasks[0]->GetSchedule().IsEnabled());
    // From 09:15 the next multiple of two hours counted from midnight is 10:00; now plus the
    // period would be 11:15.
    EXPECT_EQ(tasks[0]->GetNextRun(), on_jan_5(10, 0));
    EXPECT_EQ(tasks[1]->GetNextRun(), on_jan_5(10, 0));
    ASSERT_TRUE(boost::dynamic_pointer_cast<CBackupTask>(tasks[0]));
    const auto retention = boost::dynamic_pointer_cast<CRetentionTask>(tasks[1]);
    ASSERT_TRUE(retention);
    // The policy names no retention days, so the 3 comes with the default.
    EXPECT_EQ(retention->GetRetentionDays(), 3u);
    EXPECT_EQ(retention->GetShare().host, "host1,host2");
    const std::string log = capture.bodies();
    EXPECT_NE(
        log.find("tpx      | Schedule share tasks: shareId: {11111111-2222-3333-4444-555555555555}, dataset: "
                 "pool/share\n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("tpx      |   Scheduling 'RetentionTask' with retention days: 3\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("tpx      |   Task: name: RetentionTask, index: 1, shareId: "
                       "{11111111-2222-3333-4444-555555555555}, dataset: pool/share\n"),
              std::string::npos)
        << log;
    // The job's name has the id in braces, the parentheses after it have the bare id.
    EXPECT_NE(log.find("schd     |   Job scheduler: adding new scheduled job [BackupTask id: "
                       "{11111111-2222-3333-4444-555555555555}] (11111111-2222-3333-4444-555555555555).\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Failed."), std::string::npos) << log;
}

TEST_F(TaskSchedulerTest, LoadingTheStoredSharesSchedulesOnlyTheTasksTheirPoliciesGiveASchedule) {
    // LoadShares takes no path, so this database has to exist before the call for the rows stored
    // below to be the ones it reads.
    const test_support::handler_database_t database;
    const SShareInfo empty = make_share("<PolicyInfo />");
    // Backup is named without a schedule and LoadShares is given no default, so this share ends up
    // with retention alone.
    SShareInfo named = make_share(policy_with("-", periodic_schedule("04:00"), "9"));
    // make_share gives both records the same id; without a new one they would not count as two
    // shares.
    named.shareId = guid::guid_t::Create();
    named.dataset = named.zfsDataset = "pool/named";
    database::StoreShare(empty, database.path());
    database::StoreShare(named, database.path());

    CTaskScheduler scheduler(clock());
    test_support::log_capture_t capture;
    scheduler.LoadShares();
    EXPECT_TRUE(scheduler.GetShareTasks(empty.shareId).empty());
    EXPECT_EQ(job_of(scheduler, named), (std::vector<std::string>{"-", "Every 4 hours (periodical)"}));
    const auto tasks = scheduler.GetShareTasks(named.shareId);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(boost::dynamic_pointer_cast<CRetentionTask>(tasks[0])->GetRetentionDays(), 9u);
    EXPECT_NE(capture.bodies().find("tpx      | Loading shares from database\n"), std::string::npos);
    // The count is of shares read, so it includes the one that got no job.
    EXPECT_NE(capture.bodies().find("tpx      | TaskScheduler: loaded 2 shares\n"), std::string::npos)
        << capture.bodies();
}

TEST_F(TaskSchedulerTest, APolicyUpdateReplacesTheJobAndItsDataKeepingUnchangedStarts) {
    CTaskScheduler scheduler(clock());
    // Backup takes the default of 2 hours here. The next policy spells out 02:00, so the schedule
    // is the same although it comes from another place.
    scheduler.ScheduleShareTasks(make_share(policy_with("-", "-", "3")), GetDefaultTaskSchedule());
    const SShareInfo share = make_share(policy_with(periodic_schedule("02:00"), "-", "30"));
    clock()->set_wall(utc_seconds(2024, 1, 5, 9, 50, 0));

    // The same schedules: the starts stay, the retention days are the policy's new ones.
    scheduler.ScheduleShareTasks(share, GetDefaultTaskSchedule());
    auto tasks = scheduler.GetShareTasks(share.shareId);
    ASSERT_EQ(tasks.size(), 2u);
    // At 09:50 the start at 10:00 is still ahead, so it stands.
    EXPECT_EQ(tasks[0]->GetNextRun(), on_jan_5(10, 0));
    EXPECT_EQ(boost::dynamic_pointer_cast<CRetentionTask>(tasks[1])->GetRetentionDays(), 30u);
    // The task carries the share record of the latest call, not that of the call that first made
    // the job.
    EXPECT_EQ(boost::dynamic_pointer_cast<CRetentionTask>(tasks[1])->GetShare().policyText, share.policyText);

    // A changed period starts again from now; a slot the policy no longer names goes.
    clock()->set_wall(utc_seconds(2024, 1, 5, 10, 30, 0));
    // Backup goes from 2 to 5 hours and retention is left out altogether, with no default passed.
    scheduler.ScheduleShareTasks(make_share(policy_with(periodic_schedule("05:00"), "")));
    EXPECT_EQ(job_of(scheduler, share), (std::vector<std::string>{"Every 5 hours (periodical)", "-"}));
    // From 10:30 the next multiple of five hours counted from midnight is 15:00; now plus the
    // period would be 15:30.
    EXPECT_EQ(scheduler.GetShareTasks(share.shareId)[0]->GetNextRun(), on_jan_5(15, 0));

    // No task and no default: the job stays as it is.
    scheduler.ScheduleShareTasks(make_share("<PolicyInfo />"));
    EXPECT_EQ(job_of(scheduler, share), (std::vector<std::string>{"Every 5 hours (periodical)", "-"}));
}

TEST_F(TaskSchedulerTest, ATaskRunManuallyHasNoKey) {
    CTaskScheduler scheduler(clock());
    const SShareInfo share = make_share(policy_with(kManual, "-"));
    test_support::log_capture_t capture;
    scheduler.ScheduleShareTasks(share, GetDefaultTaskSchedule());
    // The default does not replace a manual schedule; it fills the retention slot, which the
    // policy names without one.
    EXPECT_EQ(job_of(scheduler, share), (std::vector<std::string>{"-", kEvery2}));
    EXPECT_NE(capture.bodies().find(
                  "tpx      |   Task: name: BackupTask, index: 0 runs manually and is not scheduled\n"),
              std::string::npos)
        << capture.bodies();

    // Both run manually: the job goes.
    scheduler.ScheduleShareTasks(make_share(policy_with(kManual, kManual)), GetDefaultTaskSchedule());
    // A policy without tasks and without a default leaves an existing job alone; two manual tasks
    // take it away.
    EXPECT_TRUE(scheduler.GetShareTasks(share.shareId).empty());
}

TEST_F(TaskSchedulerTest, AnUnreadablePolicyCountsAsOneWithoutTasks) {
    CTaskScheduler scheduler(clock());
    // The tag is not closed, so parsing fails; the scheduler logs that and goes on instead of
    // throwing.
    const SShareInfo share = make_share("<NotAPolicy");
    test_support::log_capture_t capture;
    scheduler.ScheduleShareTasks(share);
    EXPECT_TRUE(scheduler.GetShareTasks(share.shareId).empty());
    scheduler.ScheduleShareTasks(share, GetDefaultTaskSchedule());
    // With a default the outcome is the same as for a policy that names no tasks.
    EXPECT_EQ(job_of(scheduler, share), (std::vector<std::string>{kEvery2, kEvery2}));
    EXPECT_NE(capture.bodies().find("ERR |Failed to parse share policyInfo due to\n"), std::string::npos)
        << capture.bodies();
    EXPECT_EQ(capture.bodies().find("Failed."), std::string::npos) << capture.bodies();
}

TEST_F(TaskSchedulerTest, ADisabledShareAndARemovedShareLoseTheirJobs) {
    CTaskScheduler scheduler(clock());
    const SShareInfo share = make_share("");
    SShareInfo other = make_share("");
    other.shareId = guid::guid_t::Create();
    scheduler.ScheduleShareTasks(share, GetDefaultTaskSchedule());
    scheduler.ScheduleShareTasks(other, GetDefaultTaskSchedule());

    test_support::log_capture_t capture;
    // The same id as share, now disabled: the default passed along must not give it tasks.
    scheduler.ScheduleShareTasks(make_share("", false), GetDefaultTaskSchedule());
    EXPECT_TRUE(scheduler.GetShareTasks(share.shareId).empty());
    EXPECT_EQ(capture.bodies().find("Failed."), std::string::npos) << capture.bodies();

    // Enabled again, so that the removal below has a job to take away.
    scheduler.ScheduleShareTasks(share, GetDefaultTaskSchedule());
    scheduler.RemoveShareTasks(share);
    EXPECT_TRUE(scheduler.GetShareTasks(share.shareId).empty());
    // Removal goes by share id, so the other share keeps both its tasks.
    EXPECT_EQ(scheduler.GetShareTasks(other.shareId).size(), 2u);
    // A share without a job, the empty record of a removal that found nothing among them.
    scheduler.RemoveShareTasks(SShareInfo(guid::guid_t(), "", "", "", "", "", false, "", false));

    scheduler.RemoveAllTasks();
    EXPECT_TRUE(scheduler.GetShareTasks(other.shareId).empty());
    EXPECT_NE(capture.bodies().find("tpx      | Remove all scheduled tasks.\n"), std::string::npos);
    // A null task is refused with an exception, whose text what_of returns.
    EXPECT_EQ(test_support::what_of([&] { scheduler.AddTask(CTaskScheduler::task_ptr_t()); }),
              "Scheduled task is not specified");
}

TEST_F(TaskSchedulerTest, StopJoinsTheWorkerAndLeavesTheJobsChangeable) {
    CTaskScheduler scheduler(clock());
    // Waits until the worker has armed the clock, so that Stop meets a worker that is already
    // waiting; the assertion ends the test here if that does not happen.
    ASSERT_TRUE(clock()->wait_for_arms(1));
    scheduler.Stop();
    EXPECT_TRUE(clock()->wait_for_cancels(1, 0));
    // A second Stop has to return without an error although the worker is already joined.
    scheduler.Stop();
    const SShareInfo share = make_share("");
    scheduler.ScheduleShareTasks(share, GetDefaultTaskSchedule());
    // Stopping ends the worker, not the bookkeeping: tasks can still be added, listed and removed.
    EXPECT_EQ(scheduler.GetShareTasks(share.shareId).size(), 2u);
    scheduler.RemoveAllTasks();
}

}  // namespace
