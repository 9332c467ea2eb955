#include "CommonLib/threads/worker_thread.h"

#include <exception>

#include <boost/bind/bind.hpp>
#include <boost/chrono.hpp>

#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/text/process_basics.h"
#include "CommonLib/threads/thread.h"

namespace synch {

Thread::Thread(boost::function<void()> callable, const std::string& name)
    : name_(name.empty() ? std::string("<Unnamed Thread>") : name) {
    const uint64_t caller = util::get_current_thread_id();
    try {
        thread_.reset(new boost::thread(boost::bind(&Thread::Run, this, callable, name_)));
    } catch (const std::exception& e) {
        const std::string message =
            format_message_keeping_errno("Thread [%1]: Cant start thread [%2].", caller, name_);
        port_.set_error(message, e);
        logging::general_section().error(message);
        logging::general_section().error(e.what());
        thread_.reset();
    }
}

Thread::~Thread() {
    if (!thread_ || !thread_->joinable()) {
        return;
    }
    // The joins must finish even when the destroying thread is asked to stop.
    boost::this_thread::disable_interruption no_interruption;
    try {
        Join(-1);
    } catch (const std::exception& e) {
        logging::general_section().error(
            format_message_keeping_errno("Thread [%1] crashed when trying join.", name_));
        logging::general_section().error(e.what());
    }
    // A stored error skipped the join above; the worker has ended or is about to, and it
    // still uses this object until it returns.
    try {
        if (thread_->joinable() && thread_->get_id() != boost::this_thread::get_id()) {
            thread_->join();
        }
    } catch (const std::exception& e) {
        logging::general_section().error(e.what());
    }
}

void Thread::Run(const boost::function<void()>& callable, const std::string& name) {
    try {
        logging::trace_t trace(logging::cli_section(), format_message_keeping_errno("Thread [%1].", name));
        set_current_thread_name(name);
        callable();
        trace.ok();
    } catch (const std::exception& e) {
        const std::string message =
            format_positional("Thread [%1](%2) failed.", name, std::to_string(util::get_current_thread_id()));
        logging::general_section().error_with_exception(message, e);
        port_.set_error(message, e);
    }
    // boost::thread_interrupted passes: Boost ends the thread quietly, nothing is stored.
}

void Thread::CheckJoinable() {
    port_.rethrow_error();
    if (!thread_) {
        throw exc::runtime_exc_t("No thread was started.");
    }
}

void Thread::Join() {
    CheckJoinable();
    thread_->join();
}

bool Thread::Join(int timeout_ms) {
    CheckJoinable();
    if (timeout_ms < 0) {
        thread_->join();
        return true;
    }
    if (!thread_->joinable()) {
        return false;
    }
    return thread_->try_join_until(boost::chrono::steady_clock::now() +
                                   boost::chrono::milliseconds(timeout_ms));
}

pthread_t Thread::GetId() {
    CheckJoinable();
    return thread_->native_handle();
}

bool Thread::IsJoinable() const {
    return thread_ && thread_->joinable();
}

void Thread::Detach() {
    if (thread_) {
        thread_->detach();
    }
}

void Thread::Interrupt() {
    if (thread_) {
        thread_->interrupt();
    }
}

bool Thread::IsRunning() {
    if (port_.has_error() || !thread_ || !thread_->joinable()) {
        return false;
    }
    return !thread_->try_join_until(boost::chrono::steady_clock::now());
}

}  // namespace synch
