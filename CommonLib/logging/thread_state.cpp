/*
 * Records which operations are open on a thread and turns them into text with their ages, for the
 * log or for a file. Only the start tick is stored; an age is worked out when someone asks. Both
 * outputs work on the copy made by GetFunctions, so formatting and writing happen without the
 * mutex. Role, id and tick source are constant after construction and are read without a lock.
 */
#include "CommonLib/logging/thread_state.h"

#include <exception>
#include <utility>

#include "CommonLib/errors/errno_guard.h"
#include "CommonLib/errors/format_message.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/text/process_basics.h"
#include "CommonLib/threads/posix_file.h"

namespace monitoring {

CThreadState::CThreadState(std::string role) : CThreadState(std::move(role), &util::get_tick_count) {}

// The id is that of the calling thread, so a state has to be created on the thread it describes.
CThreadState::CThreadState(std::string role, tick_source_t ticks)
    : role_(std::move(role)), thread_id_(util::get_current_thread_id()), ticks_(ticks) {}

void CThreadState::PushFunction(const std::string& name) {
    // Built before the lock is taken, so copying the name does not lengthen the time the mutex is
    // held.
    SFunctionEntry entry{ticks_(), name};
    std::lock_guard<std::mutex> lock(mutex_);
    functions_.push_back(std::move(entry));
}

void CThreadState::PopFunction() noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!functions_.empty()) {
        functions_.pop_back();
    }
}

bool CThreadState::HasFunctionOlderThan(uint32_t seconds) const {
    const uint32_t now = ticks_();
    const uint32_t limit = seconds * 1000u;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const SFunctionEntry& entry : functions_) {
        // Unsigned subtraction carries over the wrap of the counter: a start of 4294967290 and a
        // tick of 4 give an age of 10 ms.
        if (static_cast<uint32_t>(now - entry.start_time) > limit) {
            return true;
        }
    }
    return false;
}

std::vector<CThreadState::SFunctionEntry> CThreadState::GetFunctions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<SFunctionEntry>(functions_.begin(), functions_.end());
}

void CThreadState::LogState() const noexcept {
    // The copy and the formatting can both run out of memory, and an exception leaving a noexcept
    // function would end the process.
    try {
        // A copy, so the owning thread is not held up while the lines are written.
        const std::vector<SFunctionEntry> functions = GetFunctions();
        logging::log_section_t& log = logging::general_section();
        exc::errno_guard_t keep;
        log.verbose(format_message("Thread: %1. Role: %2.", thread_id_, role_));
        for (const SFunctionEntry& entry : functions) {
            const uint32_t age_ms = static_cast<uint32_t>(ticks_() - entry.start_time);
            log.verbose(
                format_message("    Function: %1. Time: %2 seconds ago.", entry.name, age_ms / 1000u));
        }
    } catch (const std::exception&) {
        // A dump that cannot be built is dropped.
    }
}

void CThreadState::WriteTo(const boost::shared_ptr<posix::posix_file_t>& file) const {
    if (!file) {
        return;
    }
    const std::vector<SFunctionEntry> functions = GetFunctions();
    std::string text = "Thread: " + std::to_string(thread_id_) + ". Role: " + role_ + "\r\n";
    for (const SFunctionEntry& entry : functions) {
        // Whole seconds, rounded down: 12999 ms is written as 12.
        const uint32_t age_ms = static_cast<uint32_t>(ticks_() - entry.start_time);
        text +=
            "    Function: " + entry.name + ". Time: " + std::to_string(age_ms / 1000u) + " seconds ago.\r\n";
    }
    file->write(text.size(), text.data());
}

}  // namespace monitoring
