#include "CommonLib/threads/signal_setup.h"

#include <cerrno>
#include <vector>

#include <pthread.h>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/crash_handler.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/signal_safe_settings.h"
#include "CommonLib/threads/posix_ctrl_c_exec_thread.h"
#include "CommonLib/threads/signal_handler_ctrl_c_thread_sync_point.h"
#include "CommonLib/threads/signal_handlers.h"
#include "CommonLib/threads/stop_evt.h"

namespace posix {
namespace {

boost::shared_ptr<CPosixCtrlCExecThread>& ctrl_c_thread_slot() {
    static boost::shared_ptr<CPosixCtrlCExecThread> slot;
    return slot;
}

}  // namespace

void SetupSignalHandlers(bool term_as_ctrl_c, bool hup_as_ctrl_c, bool follow_log_symlinks) {
    using namespace posixsignalsafelib;
    const auto sync_point = boost::make_shared<CSignalHandlerCtrlCThreadSyncPoint>();
    const std::vector<int> signals{SIGUSR1, SIGINT};
    ctrl_c_thread_slot() = boost::make_shared<CPosixCtrlCExecThread>(signals, sync_point, &OnCtrlC);
    SetCtrlCSyncPoint(sync_point);
    SetFollowLogSymlinks(GetSettings(), follow_log_symlinks);

    SetCustomSignalHandler(SIGINT, &posixsignalsafelib::OnCtrlC);
    SetCustomSignalHandler(SIGUSR1, &OnStopSignal);
    SetCustomSignalHandler(SIGXFSZ, &OnTerminatingSignal);
    SetCustomSignalHandler(SIGHUP, hup_as_ctrl_c ? &OnCtrlCQuiet : &OnSignalReraise);
    SetCustomSignalHandler(SIGTERM, term_as_ctrl_c ? &OnCtrlCQuiet : &OnSignalReraise);
    SetCustomSignalHandler(SIGFPE, &OnSignalReraise);
    SetCustomSignalHandler(SIGQUIT, &OnSignalReraise);
    SetCustomSignalHandler(SIGXCPU, &OnSignalReraise);
    SetCustomSignalHandler(SIGPIPE, &OnSigPipe);
    SetCustomSignalHandler(SIGABRT, &OnSignalReraiseWithBacktrace);
    InstallCrashHandlers();

    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
}

void SetCustomSignalHandler(int signal, signal_handler_t handler) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (::sigaction(signal, &action, nullptr) != 0) {
        const int error = errno;
        logging::general_section().error("Cannot set custom signal handler for signal [%1] errno [%2]",
                                         signal, error);
    }
}

void StopSignalHandling() {
    boost::shared_ptr<CPosixCtrlCExecThread> thread = ctrl_c_thread_slot();
    if (thread) {
        thread->Stop();
        ctrl_c_thread_slot().reset();
    }
}

void SetSignalLogPath(const std::string& path) {
    posixsignalsafelib::SetLogFilePath(posixsignalsafelib::GetSettings(), path);
}

void OnCtrlC() {
    synch::GetAppStopEvt().Signal();
}

}  // namespace posix
