/*
 * Turns share records and their policies into jobs of one scheduling engine and keeps the
 * process-wide scheduler that owns it. ScheduleShareTasks is the centre: it reads the policy,
 * builds the share's complete task list and hands it to the engine in one call, and LoadShares
 * repeats this for each stored share. The share id is the job id and the position in kTaskNames
 * the slot, which is how later calls find or remove the tasks again. A clock for the process-wide
 * scheduler has to be set before the first Instance call, as the engine and the tasks take theirs
 * when they are made.
 */
#include "service/scheduler/task_scheduler.h"

#include <exception>
#include <mutex>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/trace.h"
#include "scheduler/policy_info.h"
#include "service/config/service_config.h"
#include "service/database/shares_table.h"
#include "service/tpx_section.h"

namespace {

const char* const kClassName = "CTaskScheduler";
// The position is the slot number and the text is the name looked up in the policy.
// ScheduleShareTasks takes slot 0 for the backup and any other slot for retention, so reordering
// the names would build the wrong task under a name.
const char* const kTaskNames[] = {"BackupTask", "RetentionTask"};
// Must equal the number of names above: the loops index kTaskNames up to it, and the engine is
// made with the same number of slots.
constexpr int32_t kSlotsPerJob = 2;

// Allocated once and never deleted, so the mutex stays usable for a thread that calls in while
// static objects are being destroyed at exit.
std::mutex& instance_mutex() {
    static std::mutex* const mutex = new std::mutex();
    return *mutex;
}
// Guarded by instance_mutex().
boost::shared_ptr<schedulerlib::job_clock_t>& instance_clock() {
    static auto* const clock = new boost::shared_ptr<schedulerlib::job_clock_t>();
    return *clock;
}
// Null until Instance has made the scheduler. Read and written under instance_mutex, like the
// clock.
CTaskScheduler*& instance_pointer() {
    static CTaskScheduler* instance = nullptr;
    return instance;
}

}  // namespace

CTaskScheduler& CTaskScheduler::Instance() {
    std::lock_guard<std::mutex> lock(instance_mutex());
    CTaskScheduler*& instance = instance_pointer();
    if (instance == nullptr) {
        const boost::shared_ptr<schedulerlib::job_clock_t>& clock = instance_clock();
        // The lock is held during construction, so a second caller waits and gets the same object.
        // If the constructor throws, the pointer stays null and the next call tries again.
        instance = new CTaskScheduler(clock ? clock : schedulerlib::system_job_clock());
    }
    return *instance;
}

void CTaskScheduler::SetInstanceClock(boost::shared_ptr<schedulerlib::job_clock_t> clock) {
    std::lock_guard<std::mutex> lock(instance_mutex());
    // Tested under the lock Instance takes, so no scheduler can appear between the test and the
    // assignment. An empty clock is accepted and means the host's.
    if (instance_pointer() != nullptr) {
        throw exc::runtime_exc_t("The task scheduler exists already");
    }
    instance_clock() = std::move(clock);
}

// clock_ is declared before engine_ and so is initialized first. The engine must be given clock_,
// not the parameter, which may have been moved from by then.
CTaskScheduler::CTaskScheduler(boost::shared_ptr<schedulerlib::job_clock_t> clock)
    : clock_(clock ? std::move(clock) : schedulerlib::system_job_clock()),
      engine_(MakeJobScheduler("TPX Scheduler", kSlotsPerJob, clock_)) {
    service::tpx_section().message("Init task scheduler");
}

CTaskScheduler::~CTaskScheduler() = default;

void CTaskScheduler::LoadShares() {
    logging::log_section_t& log = service::tpx_section();
    log.message("Loading shares from database");
    const std::vector<SShareInfo> shares = database::LoadShares(CServiceConfig::Instance().GetDatabasePath());
    log.message("TaskScheduler: loaded %1 shares", shares.size());
    // Shares scheduled before a failure keep their jobs; those after it are not reached.
    for (const SShareInfo& share : shares) {
        ScheduleShareTasks(share);
    }
}

void CTaskScheduler::ScheduleShareTasks(const SShareInfo& share,
                                        const boost::optional<calendar_t>& defaultSchedule) {
    logging::log_section_t& log = service::tpx_section();
    logging::trace_t trace(
        log, format_message("Schedule share tasks: shareId: %1, dataset: %2", share.shareId, share.dataset));
    try {
        // Tested before the policy is read, so a disabled share loses its job whatever its policy
        // text holds.
        if (!share.isEnabled) {
            engine_->RemoveJob(share.shareId);
            trace.close();
            return;
        }
        log.message("Parsing policyInfo...");
        SPolicyInfo policy;
        // A parse error is handled here and doesn't reach the outer handler. With the empty policy
        // both tasks fall back to defaultSchedule; without a default no task is built and the
        // existing job stays.
        try {
            policy = SPolicyInfo::FromXml(share.policyText);
        } catch (const std::exception& e) {
            log.error_with_exception("Failed to parse share policyInfo due to", e);
            policy = SPolicyInfo();
        }
        // The lambda captures this local pointer, not the scheduler, so a task keeps its clock
        // alive by itself. wall_now is called at each use, giving the time of the run, not of the
        // scheduling.
        const boost::shared_ptr<schedulerlib::job_clock_t> clock = clock_;
        const storage::now_function_t now = [clock] { return util::CDateTime(clock->wall_now()); };
        schedulerlib::CJobComputableScheduler::tasks_t tasks;
        bool runManually = false;
        for (int32_t slot = 0; slot < kSlotsPerJob; ++slot) {
            const std::string name = kTaskNames[slot];
            if (policy.IsRunManually(name)) {
                // Started by hand only: no schedule, not even the default one.
                log.message("Task: name: %1, index: %2 runs manually and is not scheduled", name, slot);
                // Remembered because an empty task list has two meanings at the end: run by hand,
                // or no calendar found.
                runManually = true;
                continue;
            }
            const boost::optional<calendar_t> calendar = policy.GetTaskSchedule(name, defaultSchedule);
            if (!calendar) {
                continue;
            }
            const std::string jobName = format_message("%1 id: %2", name, share.shareId);
            const CStartJobScheduleOptions schedule(true, *calendar);
            if (slot == 0) {
                tasks.push_back(MakeBackupTask(slot, jobName, schedule, share, now));
            } else {
                log.message("Scheduling 'RetentionTask' with retention days: %1", policy.GetRetentionDays());
                tasks.push_back(
                    MakeRetentionTask(slot, jobName, schedule, share, policy.GetRetentionDays(), now));
            }
            log.message("Task: name: %1, index: %2, shareId: %3, dataset: %4", name, slot, share.shareId,
                        share.dataset);
        }
        // If only the backup is manual, the list holds slot 1 alone and setting it drops slot 0.
        // If the backup is manual and retention has no calendar, the list is empty and the job is
        // removed. If neither is manual and neither has a calendar, nothing is called and the old
        // job goes on.
        if (!tasks.empty()) {
            engine_->SetTasksNow(tasks);
        } else if (runManually) {
            engine_->RemoveJob(share.shareId);
        }
        trace.close();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to schedule tasks.", kClassName, e);
    }
}

void CTaskScheduler::RemoveShareTasks(const SShareInfo& share) {
    logging::trace_t trace(
        service::tpx_section(),
        format_message("Remove share tasks: shareId: %1, dataset: %2", share.shareId, share.dataset));
    try {
        // Only the id selects the job; the dataset serves the trace line, so an older copy of the
        // record works as well.
        engine_->RemoveJob(share.shareId);
        trace.close();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to remove tasks.", kClassName, e);
    }
}

void CTaskScheduler::RemoveAllTasks() {
    logging::trace_t trace(service::tpx_section(), "Remove all scheduled tasks.");
    try {
        engine_->Clear();
        trace.close();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to remove all scheduled tasks.", kClassName, e);
    }
}

std::string CTaskScheduler::AddTask(const task_ptr_t& task) {
    // Refused here, before the engine sees the pointer. The key returned below is the one to pass
    // to RemoveTask.
    if (!task) {
        throw exc::runtime_exc_t("Scheduled task is not specified");
    }
    return engine_->AddTask(task);
}

void CTaskScheduler::RemoveTask(const std::string& key) {
    engine_->RemoveTask(key);
}

void CTaskScheduler::Stop() {
    service::tpx_section().message("Stop task scheduler");
    // Joins the worker, so it must not be called from a task's Run, where the worker would wait
    // for itself.
    engine_->Stop();
}

std::vector<CTaskScheduler::task_ptr_t> CTaskScheduler::GetShareTasks(const guid::guid_t& shareId) const {
    std::vector<task_ptr_t> tasks;
    // Free slots are skipped, so a position in the result is not the slot: with a manual backup
    // the retention task is element 0 while its GetIndex is 1.
    for (int32_t slot = 0; slot < kSlotsPerJob; ++slot) {
        const task_ptr_t task =
            engine_->FindTask(schedulerlib::CJobComputableScheduler::MakeTaskKey(shareId, slot));
        if (task) {
            tasks.push_back(task);
        }
    }
    return tasks;
}

boost::shared_ptr<schedulerlib::CJobComputableScheduler> MakeJobScheduler(
    const std::string& name, int32_t slotsPerJob, boost::shared_ptr<schedulerlib::job_clock_t> clock) {
    // The two null arguments are the hooks, left unset.
    return boost::make_shared<schedulerlib::CJobComputableScheduler>(name, slotsPerJob, nullptr, nullptr,
                                                                     std::move(clock));
}

CTaskScheduler::task_ptr_t MakeBackupTask(int32_t index, const std::string& name,
                                          const CStartJobScheduleOptions& schedule, const SShareInfo& share,
                                          storage::now_function_t now) {
    // The constructor takes the share by value, so the task gets its own copy and the caller's
    // record may change or go afterwards.
    return boost::make_shared<scheduler::tasks::CBackupTask>(index, name, schedule, share, std::move(now));
}

CTaskScheduler::task_ptr_t MakeRetentionTask(int32_t index, const std::string& name,
                                             const CStartJobScheduleOptions& schedule,
                                             const SShareInfo& share, uint64_t retentionDays,
                                             storage::now_function_t now) {
    return boost::make_shared<scheduler::tasks::CRetentionTask>(index, name, schedule, share, retentionDays,
                                                                std::move(now));
}
