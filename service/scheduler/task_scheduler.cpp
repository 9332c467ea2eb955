#include "service/scheduler/task_scheduler.h"

#include <exception>
#include <set>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/streams/xml_attributes.h"
#include "CommonLib/streams/xml_document.h"
#include "CommonLib/streams/xml_tree.h"
#include "scheduler/policy_info.h"
#include "service/tpx_section.h"

namespace scheduler {
namespace tasks {

share_task_t::share_task_t(int slot, std::string jobName, std::string schedule, SShareInfo share)
    : slot_(slot), jobName_(std::move(jobName)), schedule_(std::move(schedule)), share_(std::move(share)) {}

share_task_t::~share_task_t() = default;

CBackupTask::CBackupTask(int slot, std::string jobName, std::string schedule, SShareInfo share)
    : share_task_t(slot, std::move(jobName), std::move(schedule), std::move(share)) {}

CRetentionTask::CRetentionTask(int slot, std::string jobName, std::string schedule, SShareInfo share,
                               uint64_t retentionDays)
    : share_task_t(slot, std::move(jobName), std::move(schedule), std::move(share)),
      retentionDays_(retentionDays) {}

}  // namespace tasks
}  // namespace scheduler

namespace {

const char* const kTaskNames[] = {"BackupTask", "RetentionTask"};

// The names of the policy's "Task" elements, with a schedule or without: SPolicyInfo keeps only
// the tasks that have one, while a task the policy names without one still gets the default.
// Only called on a text that SPolicyInfo::FromXml read.
std::set<std::string> named_tasks(const std::string& policyText) {
    std::set<std::string> names;
    if (policyText.empty()) {
        return names;
    }
    CXmlDocument document(policyText);
    const xmlpp::CXmlNode root = document.GetRootNode("PolicyInfo");
    for (xmlpp::CXmlNode child = xmlpp::GetFirstChildElement(root); !child.IsNull();
         child = xmlpp::GetNextSiblingElement(root, child)) {
        std::string name;
        if (xmlpp::GetNodeName(child) == "Task" && xmlpp::TryGetAttribute(child, "Name", name)) {
            names.insert(name);
        }
    }
    return names;
}

}  // namespace

CTaskScheduler& CTaskScheduler::Instance() {
    static CTaskScheduler* const scheduler = new CTaskScheduler();
    return *scheduler;
}

CTaskScheduler::CTaskScheduler() {
    service::tpx_section().message("Init task scheduler");
}

void CTaskScheduler::ScheduleShareTasks(const SShareInfo& share,
                                        const boost::optional<std::string>& defaultSchedule) {
    logging::log_section_t& log = service::tpx_section();
    logging::trace_t trace(
        log, format_message("Schedule share tasks: shareId: %1, dataset: %2", share.shareId, share.dataset));
    try {
        if (!share.isEnabled) {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.erase(share.shareId);
            trace.close();
            return;
        }
        log.message("Parsing policyInfo...");
        SPolicyInfo policy;
        std::set<std::string> named;
        try {
            policy = SPolicyInfo::FromXml(share.policyText);
            named = named_tasks(share.policyText);
        } catch (const std::exception& e) {
            log.error_with_exception("Failed to parse share policyInfo due to", e);
            policy = SPolicyInfo();
            named.clear();
        }
        std::vector<task_ptr_t> built;
        for (int slot = 0; slot < 2; ++slot) {
            const std::string name = kTaskNames[slot];
            const auto found = policy.tasks.find(name);
            std::string schedule;
            if (found != policy.tasks.end()) {
                schedule = found->second;
            } else if (named.count(name) != 0 && defaultSchedule) {
                schedule = *defaultSchedule;
            } else {
                continue;
            }
            const std::string jobName = format_message("%1 id: %2", name, share.shareId);
            if (slot == 0) {
                built.push_back(
                    boost::make_shared<scheduler::tasks::CBackupTask>(slot, jobName, schedule, share));
            } else {
                log.message("Scheduling 'RetentionTask' with retention days: %1", policy.GetRetentionDays());
                built.push_back(boost::make_shared<scheduler::tasks::CRetentionTask>(
                    slot, jobName, schedule, share, policy.GetRetentionDays()));
            }
            log.message("Task: name: %1, index: %2, shareId: %3, dataset: %4", name, slot, share.shareId,
                        share.dataset);
        }
        if (!built.empty()) {
            std::lock_guard<std::mutex> lock(mutex_);
            std::vector<task_ptr_t>& job = jobs_[share.shareId];
            std::vector<task_ptr_t> next;
            for (const task_ptr_t& task : built) {
                task_ptr_t kept = task;
                for (const task_ptr_t& old : job) {
                    // A key already scheduled keeps its task and takes over the new schedule.
                    if (old->GetSlot() == task->GetSlot()) {
                        old->SetSchedule(task->GetSchedule());
                        kept = old;
                    }
                }
                next.push_back(kept);
            }
            job = std::move(next);
        }
        trace.close();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("CTaskScheduler: Failed to schedule tasks.", e);
    }
}

void CTaskScheduler::RemoveShareTasks(const SShareInfo& share) {
    logging::trace_t trace(
        service::tpx_section(),
        format_message("Remove share tasks: shareId: %1, dataset: %2", share.shareId, share.dataset));
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.erase(share.shareId);
        trace.close();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("CTaskScheduler: Failed to remove tasks.", e);
    }
}

void CTaskScheduler::RemoveAllTasks() {
    logging::trace_t trace(service::tpx_section(), "Remove all scheduled tasks.");
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.clear();
        trace.close();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("CTaskScheduler: Failed to remove all scheduled tasks.", e);
    }
}

std::vector<CTaskScheduler::task_ptr_t> CTaskScheduler::GetShareTasks(const guid::guid_t& shareId) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = jobs_.find(shareId);
    return found == jobs_.end() ? std::vector<task_ptr_t>() : found->second;
}
