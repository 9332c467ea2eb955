#include "service/scheduler/task_scheduler.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scheduler/default_task_schedule.h"
#include "tests/support/log_capture.h"

namespace {

using scheduler::tasks::CRetentionTask;

SShareInfo make_share(const std::string& policy, bool enabled = true) {
    return SShareInfo(guid::guid_t(std::string("{11111111-2222-3333-4444-555555555555}")), "pool/share",
                      "pool/share", "/mnt/share", "host1,host2", "lz4", false, policy, enabled);
}

// The schedule texts of the share's job, by slot; "-" for a slot without a task.
std::vector<std::string> schedules(const CTaskScheduler& scheduler, const SShareInfo& share) {
    std::vector<std::string> result = {"-", "-"};
    for (const CTaskScheduler::task_ptr_t& task : scheduler.GetShareTasks(share.shareId)) {
        result.at(task->GetSlot()) = task->GetSchedule();
    }
    return result;
}

const std::string kBackupOnly =
    "<PolicyInfo><Task Name=\"BackupTask\"><Schedule Daily=\"1\" /></Task></PolicyInfo>";

const std::string kTasksWithoutSchedules =
    "<PolicyInfo><Task Name=\"BackupTask\" /><Task Name=\"RetentionTask\" /></PolicyInfo>";

TEST(TaskScheduler, NamedTasksWithoutSchedulesGetTheDefaultOnlyWhenOneIsGiven) {
    CTaskScheduler scheduler;
    // A share created without a policy has no job.
    const SShareInfo empty = make_share("<PolicyInfo />");
    scheduler.ScheduleShareTasks(empty, GetDefaultTaskSchedule());
    EXPECT_TRUE(scheduler.GetShareTasks(empty.shareId).empty());

    const SShareInfo share = make_share(kTasksWithoutSchedules);
    scheduler.ScheduleShareTasks(share);
    EXPECT_TRUE(scheduler.GetShareTasks(share.shareId).empty());

    test_support::log_capture_t capture;
    scheduler.ScheduleShareTasks(share, GetDefaultTaskSchedule());
    EXPECT_EQ(schedules(scheduler, share),
              (std::vector<std::string>{GetDefaultTaskSchedule(), GetDefaultTaskSchedule()}));
    const auto tasks = scheduler.GetShareTasks(share.shareId);
    EXPECT_EQ(tasks[0]->GetJobName(), "BackupTask id: {11111111-2222-3333-4444-555555555555}");
    const auto* retention = dynamic_cast<const CRetentionTask*>(tasks[1].get());
    ASSERT_NE(retention, nullptr);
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
    EXPECT_EQ(log.find("Failed."), std::string::npos) << log;
}

TEST(TaskScheduler, APolicyReplacesTheJobKeepingTasksThatStayAndDroppingSlotsThatGo) {
    CTaskScheduler scheduler;
    const SShareInfo share = make_share(kTasksWithoutSchedules);
    scheduler.ScheduleShareTasks(share, std::string("every hour"));
    const auto before = scheduler.GetShareTasks(share.shareId);
    ASSERT_EQ(before.size(), 2u);

    scheduler.ScheduleShareTasks(make_share(kBackupOnly));
    const auto after = scheduler.GetShareTasks(share.shareId);
    ASSERT_EQ(after.size(), 1u);
    // The same task object, with the new schedule: the share data it copied stay as they were.
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[0]->GetSchedule(), "<Schedule Daily=\"1\" />");

    // A policy without tasks and no default leaves the job alone.
    scheduler.ScheduleShareTasks(make_share("<PolicyInfo />"));
    EXPECT_EQ(scheduler.GetShareTasks(share.shareId).size(), 1u);
}

TEST(TaskScheduler, AnUnreadablePolicyCountsAsOneWithoutTasks) {
    CTaskScheduler scheduler;
    scheduler.ScheduleShareTasks(make_share(kBackupOnly));
    const SShareInfo share = make_share("<NotAPolicy");
    test_support::log_capture_t capture;
    scheduler.ScheduleShareTasks(share, std::string("default"));
    EXPECT_EQ(schedules(scheduler, share), (std::vector<std::string>{"<Schedule Daily=\"1\" />", "-"}));
    EXPECT_NE(capture.bodies().find("ERR |Failed to parse share policyInfo due to\n"), std::string::npos)
        << capture.bodies();
}

TEST(TaskScheduler, ADisabledShareAndARemovedShareLoseTheirJobs) {
    CTaskScheduler scheduler;
    const SShareInfo share = make_share(kBackupOnly);
    SShareInfo other = make_share(kBackupOnly);
    other.shareId = guid::guid_t::Create();
    scheduler.ScheduleShareTasks(share);
    scheduler.ScheduleShareTasks(other);

    test_support::log_capture_t capture;
    scheduler.ScheduleShareTasks(make_share(kBackupOnly, false), std::string("default"));
    EXPECT_TRUE(scheduler.GetShareTasks(share.shareId).empty());
    EXPECT_EQ(capture.bodies().find("Failed."), std::string::npos) << capture.bodies();

    scheduler.ScheduleShareTasks(share);
    scheduler.RemoveShareTasks(share);
    EXPECT_TRUE(scheduler.GetShareTasks(share.shareId).empty());
    EXPECT_EQ(scheduler.GetShareTasks(other.shareId).size(), 1u);
    // A share without a job, the empty record of a removal that found nothing among them.
    scheduler.RemoveShareTasks(SShareInfo(guid::guid_t(), "", "", "", "", "", false, "", false));

    scheduler.RemoveAllTasks();
    EXPECT_TRUE(scheduler.GetShareTasks(other.shareId).empty());
    EXPECT_NE(capture.bodies().find("tpx      | Remove all scheduled tasks.\n"), std::string::npos);
}

}  // namespace
