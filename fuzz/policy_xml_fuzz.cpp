// Share policies as the central server sends them: a policy text is refused with the library's
// error or read, and what the service takes from a policy holds: a task run by hand has a
// schedule of its own but gets none, not even the default; any other task gets its own schedule
// or, without one, the default, which the policy then keeps. The print of a policy is read back
// only where scheduler/policy_info.h says it reads back, a policy without tasks; the print of one
// with tasks is in another form than the reader's and the service never reads it.
#include <cstdint>
#include <string>

#include <boost/optional/optional.hpp>

#include "CommonLib/errors/exc_base.h"
#include "fuzz/support/fuzz_support.h"
#include "scheduler/default_task_schedule.h"
#include "scheduler/policy_info.h"

namespace {

// The tasks the service schedules for a share, and any other name the policy gives.
void check_schedules(SPolicyInfo policy) {
    const SPolicyInfo::calendar_t& fallback = GetDefaultTaskSchedule();
    for (const std::string& name : policy.runManually) {
        KAVOR_FUZZ_CHECK(policy.tasks.count(name) == 1);
    }
    const SPolicyInfo::tasks_t read = policy.tasks;
    for (const char* name : {"BackupTask", "RetentionTask"}) {
        const boost::optional<SPolicyInfo::calendar_t> schedule = policy.GetTaskSchedule(name, fallback);
        const auto own = read.find(name);
        if (policy.IsRunManually(name)) {
            KAVOR_FUZZ_CHECK(!schedule);
        } else if (own != read.end()) {
            KAVOR_FUZZ_CHECK(schedule && *schedule == own->second);
        } else {
            KAVOR_FUZZ_CHECK(schedule && *schedule == fallback);
            KAVOR_FUZZ_CHECK(policy.tasks.count(name) == 1);
        }
    }
    for (const auto& task : read) {
        const boost::optional<SPolicyInfo::calendar_t> schedule = policy.GetTaskSchedule(task.first);
        KAVOR_FUZZ_CHECK(policy.IsRunManually(task.first) ? !schedule : schedule && *schedule == task.second);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reading logs the whole text: the records of each run are dropped.
    fuzz_support::log_text_t::attach().take();
    const std::string text(reinterpret_cast<const char*>(data), size);
    SPolicyInfo policy;
    try {
        policy = SPolicyInfo::FromXml(text);
    } catch (const exc::exc_base_t&) {
        return 0;
    }
    check_schedules(policy);
    if (policy.tasks.empty()) {
        const std::string stored = PolicyInfoToXml(policy);
        KAVOR_FUZZ_CHECK(stored == "<PolicyInfo />");
        const SPolicyInfo again = SPolicyInfo::FromXml(stored);
        KAVOR_FUZZ_CHECK(again.tasks.empty() && again.runManually.empty());
    } else {
        // Written, not read back: the calendar's own errors are the library's answer.
        try {
            PolicyInfoToXml(policy);
        } catch (const exc::exc_base_t&) {
        }
    }
    fuzz_support::log_text_t::attach().take();
    return 0;
}
