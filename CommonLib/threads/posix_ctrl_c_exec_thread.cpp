/*
 * Runs the Ctrl-C action in ordinary thread context. The constructor starts the thread and blocks
 * until Run reports that it is going; after that Run sleeps on the sync point and sorts each
 * wake-up by shared state, first the stop flag, then the Ctrl-C count against a local tally. Stop
 * uses the same sync point to wake the thread, then joins it.
 */
#include "CommonLib/threads/posix_ctrl_c_exec_thread.h"

#include <exception>
#include <utility>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"

namespace posix {
namespace {

// 21 days: the longest wait of the event layer.
constexpr int kLongestWaitMs = 1814400000;

}  // namespace

CPosixCtrlCExecThread::CPosixCtrlCExecThread(
    const std::vector<int>& signals,
    boost::shared_ptr<posixsignalsafelib::CSignalHandlerCtrlCThreadSyncPoint> sync_point, action_t action)
    : log_("sig"),
      sync_point_(std::move(sync_point)),
      started_(false),
      action_(std::move(action)),
      signals_(signals) {
    if (!sync_point_) {
        throw exc::runtime_exc_t("Got no sync point between Ctrl-C processing thread and signal handlers.");
    }
    // Started in the constructor body, when the members that Run uses are already built.
    thread_ = boost::make_shared<synch::thread_t>([this](void*) { Run(); }, nullptr, "Ctrl-C thread");
    log_.message("Waiting for Ctrl-C processing thread...");
    if (!started_.Wait(kLongestWaitMs)) {
        throw exc::runtime_exc_t("Ctrl-C processing thread failed to start.");
    }
    log_.message("Ctrl-C thread has been started. ID: [%1]", process_id_.load());
}

CPosixCtrlCExecThread::~CPosixCtrlCExecThread() {
    try {
        Stop();
    } catch (const std::exception& e) {
        log_.error_with_exception("Failed to stop Ctrl-C thread.", e);
    }
}

void CPosixCtrlCExecThread::Stop() {
    if (!thread_ || !thread_->is_running()) {
        return;
    }
    // The flag must be set before the post: a thread woken first would find no request, log the
    // wake-up as ignored and go back to waiting.
    stop_requested_.store(true);
    sync_point_->Post();
    thread_->join(kLongestWaitMs);
    log_.message("Ctrl-C thread stopped.");
}

void CPosixCtrlCExecThread::Run() {
    process_id_.store(::getpid());
    sigset_t unblocked;
    sigemptyset(&unblocked);
    for (const int signal : signals_) {
        sigaddset(&unblocked, signal);
    }
    ::pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
    try {
        // Comes after the process id is stored and the unblocking call is made, so the constructor
        // does not return before both are done.
        started_.Set();
        uint64_t ctrl_c_seen = 0;
        bool processed = false;
        for (;;) {
            sync_point_->Wait();
            if (stop_requested_.load()) {
                log_.message("CtrlC thread received stop signal. Exiting.");
                return;
            }
            if (sync_point_->GetCtrlCCount() > ctrl_c_seen) {
                // Moves on by one instead of copying the count, so two quick signals are handled
                // in turn: with a count of 2, the first wake-up runs the action and the second
                // logs that it was already processed.
                ++ctrl_c_seen;
                if (processed) {
                    log_.message("CtrlC signal has already been processed.");
                    continue;
                }
                processed = true;
                log_.message("Processing CtrlC signal.");
                if (action_) {
                    action_();
                }
            } else {
                // Only Stop may end this thread: whoever else posts (a SIGUSR1 from any process
                // allowed to signal this one) must not leave the process deaf to later stops.
                log_.message("CtrlC thread received stop signal that it did not request. Ignored.");
            }
        }
    } catch (const std::exception& e) {
        log_.error_with_exception("Exception in the CtrlC thread", e);
    }
}

}  // namespace posix
