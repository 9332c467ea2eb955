#include "CommonLib/threads/signal_handlers.h"

#include <unistd.h>

#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/signal_log_writer.h"
#include "CommonLib/threads/signal_handler_ctrl_c_thread_sync_point.h"

namespace posixsignalsafelib {
namespace {

const char kCtrlCLine[] = "POSIX: Received CTRL-C signal.\n";

void open_with_record(CSignalLogWriter& writer, int signal, const siginfo_t* info) {
    writer.OpenForSignal(signal);
    if (info != nullptr) {
        writer.WriteSignalRecord(*info);
        writer.WriteSenderCommandLine(info->si_pid);
    }
}

void notify_ctrl_c(CSignalLogWriter& writer) {
    const boost::shared_ptr<CSignalHandlerCtrlCThreadSyncPoint> sync_point = GetCtrlCSyncPoint();
    if (!sync_point) {
        writer.WriteText("Sync point with Posix Ctrl-C thread is unavailable.", kSignalLogInfo, true, true);
        return;
    }
    sync_point->NotifyCtrlC(writer);
}

void reraise(CSignalLogWriter& writer, int signal) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    writer.Close();
}

}  // namespace

void OnCtrlC(int signal, siginfo_t* info, void*) noexcept {
    CSignalLogWriter writer;
    open_with_record(writer, signal, info);
    (void)!::write(STDOUT_FILENO, kCtrlCLine, sizeof kCtrlCLine - 1);
    notify_ctrl_c(writer);
    writer.Close();
}

void OnCtrlCQuiet(int signal, siginfo_t* info, void*) noexcept {
    CSignalLogWriter writer;
    open_with_record(writer, signal, info);
    notify_ctrl_c(writer);
    writer.Close();
}

void OnStopSignal(int signal, siginfo_t*, void*) noexcept {
    CSignalLogWriter writer;
    writer.OpenForSignal(signal);
    const boost::shared_ptr<CSignalHandlerCtrlCThreadSyncPoint> sync_point = GetCtrlCSyncPoint();
    if (!sync_point) {
        writer.WriteText("Sync point with Posix Ctrl-C thread is unavailable. Stop signal will be dropped.",
                         kSignalLogInfo, true, true);
    } else {
        sync_point->NotifyStop(writer);
    }
    writer.Close();
}

void OnTerminatingSignal(int signal, siginfo_t* info, void*) noexcept {
    CSignalLogWriter writer;
    open_with_record(writer, signal, info);
    ::_exit(1);
}

void OnSignalReraise(int signal, siginfo_t* info, void*) noexcept {
    CSignalLogWriter writer;
    open_with_record(writer, signal, info);
    reraise(writer, signal);
}

void OnSignalReraiseWithBacktrace(int signal, siginfo_t* info, void*) noexcept {
    CSignalLogWriter writer;
    open_with_record(writer, signal, info);
    writer.WriteBacktrace();
    reraise(writer, signal);
}

void OnSigPipe(int signal, siginfo_t* info, void*) noexcept {
    CSignalLogWriter writer;
    open_with_record(writer, signal, info);
    writer.Close();
}

void OnTerminationRequest(int signal, siginfo_t* info, void*) noexcept {
    CSignalLogWriter writer;
    open_with_record(writer, signal, info);
    if (signal == SIGTERM || signal == SIGINT) {
        notify_ctrl_c(writer);
    }
    writer.Close();
}

}  // namespace posixsignalsafelib
