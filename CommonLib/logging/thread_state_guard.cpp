/*
 * Binds the registration of a thread to a scope: the constructor creates the state and registers
 * it, the destructor takes it out again. The guard has to be created on the thread it stands for,
 * because the state takes the id of the calling thread.
 */
#include "CommonLib/logging/thread_state_guard.h"

#include <exception>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/errno_guard.h"
#include "CommonLib/errors/format_message.h"
#include "CommonLib/logging/log_section.h"

namespace monitoring {
namespace {

const char* const kThreadStarted = "Thread started.  Role: '%1', thread id: %2, parent id: %3.";
const char* const kThreadFinished = "Thread finished. Role: '%1'.";

}  // namespace

CThreadStateGuard::CThreadStateGuard(const std::string& role, uint64_t parent_thread_id)
    : state_(boost::make_shared<CThreadState>(std::string(role))),
      registry_(CThreadStatesCollection::Instance()) {
    if (registry_->IsLoggingEnabled()) {
        exc::errno_guard_t keep;
        logging::general_section().verbose(
            format_message(kThreadStarted, role, state_->GetThreadId(), parent_thread_id));
    }
    // Kept as the last step: if anything above throws, the destructor will not run, and an entry
    // made earlier would stay in the registry.
    registry_->RegisterThread(state_);
}

CThreadStateGuard::~CThreadStateGuard() {
    registry_->UnregisterThread(state_);
    // The flag is read afresh, so switching it during the thread's life can leave a start line
    // without a finish line or the reverse.
    if (registry_->IsLoggingEnabled()) {
        try {
            exc::errno_guard_t keep;
            logging::general_section().verbose(format_message(kThreadFinished, state_->GetRole()));
        } catch (const std::exception&) {
            // A destructor never throws; the line is lost.
        }
    }
}

}  // namespace monitoring
