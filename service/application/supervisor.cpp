#include "service/application/supervisor.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/fs_path_text.h"
#include "CommonLib/logging/log_file_settings.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/streams/binary_stream.h"
#include "CommonLib/threads/daemon.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/pid_file.h"
#include "CommonLib/threads/pipe_interrupt.h"
#include "CommonLib/threads/service_notify.h"
#include "CommonLib/threads/trigger_sink.h"
#include "service/application/init_logging.h"
#include "service/application/service_application.h"
#include "service/application/stop_watch.h"
#include "service/config/service_config.h"
#include "service/tpx_section.h"

namespace {

logging::log_section_t& log() {
    return service::tpx_section();
}

// Ends the wait for the service process's notification when a stop is requested: the read of
// the child's pipe returns at once, so that the stop is bounded by the child's own stop (SIGTERM,
// then SIGKILL after its wait) whatever the child does with its pipe. Told on the signal thread;
// the main thread sets the child's interrupt for each run.
class stop_interrupt_t : public synch::trigger_sink_t {
public:
    void OnTriggered(bool state) override {
        if (!state) {
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        interrupt(interrupt_);
    }
    // The interrupt of the child being waited for (empty: none); signalled at once after a stop.
    void watch(const boost::shared_ptr<posix::CPipeInterrupt>& child_interrupt) {
        std::lock_guard<std::mutex> lock(mutex_);
        interrupt_ = child_interrupt;
        if (stopped_) {
            interrupt(interrupt_);
        }
    }

private:
    static void interrupt(const boost::shared_ptr<posix::CPipeInterrupt>& child_interrupt) {
        if (!child_interrupt) {
            return;
        }
        try {
            child_interrupt->Interrupt();
        } catch (const std::exception& e) {
            // The wait then ends with the child, which the stop's SIGTERM reached too.
            log().error_with_exception("Failed to interrupt the wait for the service process", e);
        }
    }

    std::mutex mutex_;
    bool stopped_ = false;                                // guarded by mutex_
    boost::shared_ptr<posix::CPipeInterrupt> interrupt_;  // guarded by mutex_
};

class monotonic_supervisor_clock_t : public supervisor_clock_t {
public:
    int64_t now_ns() override {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
    bool pause(synch::CWaitAnyEvent& wake, int32_t timeout_ms) override { return wake.Wait(timeout_ms); }
};

}  // namespace

boost::shared_ptr<supervisor_clock_t> make_monotonic_supervisor_clock() {
    return boost::make_shared<monotonic_supervisor_clock_t>();
}

int32_t GetRestartPauseMs(int32_t restart_timeout_sec) {
    // 2147483 s is the longest pause whose milliseconds fit the wait's int32.
    const int64_t seconds = std::min<int64_t>(std::max<int32_t>(restart_timeout_sec, 0), 2147483);
    return static_cast<int32_t>(seconds * 1000);
}

bool ShouldRestartChild(CServiceConfig& config, supervisor_clock_t& clock, int64_t start_ns,
                        synch::CWaitAnyEvent& wake) {
    // A stop that was asked for is no failure: it counts against no restart budget.
    if (wake.Wait(0)) {
        log().message("A stop was requested: the service process is not started again");
        return false;
    }
    const int64_t run = (clock.now_ns() - start_ns) / 1000000000;
    const int32_t reset_after = config.GetRestartCountResetTimeoutSec();
    log().message("Child process run time [%1] sec, restartCountResetTimeoutSec: [%2]", run, reset_after);
    if (reset_after < run) {
        config.ResetRestartCount();
        log().message("Restart counter of child process has been reset");
    }
    const int32_t count = config.IncrementRestartCount();
    const int32_t maximum = config.GetMaxRestartCount();
    if (count > maximum) {
        throw exc::runtime_exc_t(
            "The maximum number of attempts [%1] to restart child process has been exhausted", maximum);
    }
    if (clock.pause(wake, GetRestartPauseMs(config.GetRestartTimeoutSec()))) {
        return false;
    }
    log().message(
        "Restarting child process after timeout: [%1] sec, restartCount: [%2] maxRestartCount: [%3]",
        config.GetRestartTimeoutSec(), count, maximum);
    return true;
}

boost::shared_ptr<posix::CChildProcess> StartServiceProcess(const std::string& option,
                                                            const std::string& executable) {
    logging::trace_t trace(log(), format_positional("Starting child process [%1] [%2]", executable, option));
    posix::CChildProcess::SStartParams params(log(), {}, false);
    params.SetPipeOption(option);
    // The service process gets its standard streams and the pipe pair, nothing of the
    // supervisor's own: not its pid-file lock, not its log file.
    params.SetCloseOtherDescriptors(true);
    params.SetResetSignalHandlers(true);
    params.SetUmask(boost::none);
    auto child = boost::make_shared<posix::CChildProcess>(executable, params);
    trace.ok();
    return child;
}

void StopChild(boost::shared_ptr<posix::CChildProcess>& child) {
    if (!child) {
        return;
    }
    logging::trace_t trace(log(), "Stopping child process");
    child.reset();
    trace.ok();
}

bool WaitForNotification(const boost::shared_ptr<io::io_dev_t>& channel) {
    log().message("Waiting for notification ...");
    io::binary_stream_tt stream(channel);
    unsigned char bytes[4] = {0, 0, 0, 0};
    size_t received = stream.read(bytes, sizeof bytes);
    if (received == static_cast<size_t>(-1)) {
        received = 0;  // the device's mark of a closed pipe
    }
    if (received != sizeof bytes) {
        throw exc::runtime_exc_t(
            "Failed to retrieve value from the binary stream: received less bytes (%1) than expected (%2).",
            static_cast<uint64_t>(received), static_cast<uint64_t>(sizeof bytes));
    }
    int32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    const bool stopped = value != 0;
    log().message("Received notification [%1]", stopped ? "true" : "false");
    return stopped;
}

int RunSupervisor(CServiceApplication& application) {
    const stop_watch_t stop;
    const auto interrupt_on_stop = boost::make_shared<stop_interrupt_t>();
    stop.attach(interrupt_on_stop);
    LogStartBanner(CServiceApplication::kSupervisorDisplayTitle);
    CServiceConfig& config = CServiceConfig::Instance();
    supervisor_clock_t& clock = application.GetSupervisorClock();
    for (;;) {
        const int64_t start = clock.now_ns();
        log().message("Starting KavorTpx service process");
        boost::shared_ptr<posix::CChildProcess> child;
        bool restart = false;
        try {
            child = StartServiceProcess("--service-process", application.GetServiceExecutable());
            interrupt_on_stop->watch(child->GetOutputInterrupt());
            log().message("Creating communication protocol with service process");
            // true: the service process stopped because it was asked to, which ends the
            // supervisor as its own stop request does.
            const bool asked = WaitForNotification(child->GetIoDev());
            log().message("KavorTpx service process is apparently finished");
            if (asked) {
                log().message("The service process stopped on request: the supervisor ends");
            } else {
                restart = ShouldRestartChild(config, clock, start, stop.wake());
            }
        } catch (const std::exception& e) {
            if (stop.requested()) {
                // The wait was cut by the stop: the child gets SIGTERM and its time to end.
                log().message("A stop was requested: stopping the service process");
            } else {
                StopChild(child);
                log().error_with_exception("Error occurred", e);
                restart = ShouldRestartChild(config, clock, start, stop.wake());
            }
        }
        interrupt_on_stop->watch(boost::shared_ptr<posix::CPipeInterrupt>());
        StopChild(child);
        if (!restart) {
            return 0;
        }
    }
}

int CServiceApplication::RunService() {
    InitLogging(kSupervisorLogName);
    LogStartBanner(kServiceDisplayTitle);
    lin::CPidFile pid_file(kSupervisorPidFile);
    pid_file.WritePid();
    return RunSupervisor(*this);
}

namespace {

// start-service's caller learns whether the service serves, as a service manager does for
// Type=notify: this process stays, as the subreaper of the daemon it forks (the orphans of the
// daemon's forks and the daemon itself come back to it), until the service process sends READY=1
// to the notification socket (exit code 0) or every descendant has ended without it (the start
// failed).
int WaitForServiceReady(posix::notification_socket_t& readiness, int child_ended, const std::string& logs) {
    for (;;) {
        pollfd waits[2] = {{readiness.fd(), POLLIN, 0}, {child_ended, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR) {
            throw posix::errno_exc_t("Failed to wait for the service to start.", errno);
        }
        if (readiness.received("READY=1")) {
            return 0;
        }
        if ((waits[1].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            while (::read(child_ended, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            }
        }
        int status = 0;
        pid_t ended = 0;
        while ((ended = ::waitpid(-1, &status, WNOHANG)) > 0) {
        }
        if (ended < 0 && errno == ECHILD) {
            // It may have served just before it ended.
            if (readiness.received("READY=1")) {
                return 0;
            }
            throw exc::runtime_exc_t(
                "The service did not start: its supervisor ended before the service process served. "
                "KavorTpxSvc.log and KavorTpxSupervisor.log in [%1] say why.",
                logs);
        }
    }
}

}  // namespace

int CServiceApplication::StartServiceDaemon() {
    CServiceConfig& config = CServiceConfig::Instance();
    logging::log_file_settings_t& settings = logging::log_file_settings_t::instance();
    settings.set_max_count(static_cast<uint32_t>(config.GetMaxLogCount()));
    settings.set_max_size(config.GetMaxLogSize());
    lin::SDaemonStartParams params;
    params.umask = 0;
    params.working_directory = "/";
    params.log_spec = MakeLogSpecification(config.GetBaseLogPath(), kSupervisorLogName);
    params.hide_sensitive_data = true;
    params.pid_file = kSupervisorPidFile;
    params.application_name = kServiceDisplayTitle;
    // Whatever the daemon's service processes are started with names the socket to tell.
    posix::notification_socket_t readiness("kavortpx-start");
    if (::setenv("NOTIFY_SOCKET", readiness.name().c_str(), 1) != 0 ||
        ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
        throw posix::errno_exc_t("Failed to prepare the wait for the service to start.", errno);
    }
    sigset_t child_signal;
    sigemptyset(&child_signal);
    sigaddset(&child_signal, SIGCHLD);
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &child_signal, &before);
    const int child_ended = ::signalfd(-1, &child_signal, SFD_CLOEXEC | SFD_NONBLOCK);
    const pid_t daemon = child_ended < 0 ? -1 : ::fork();
    if (daemon < 0) {
        throw posix::errno_exc_t("Failed to fork the daemon.", errno);
    }
    if (daemon > 0) {
        return WaitForServiceReady(readiness, child_ended, config.GetBaseLogPath());
    }
    // The daemon closes every descriptor itself.
    readiness.abandon();
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::close(child_ended);
    boost::shared_ptr<lin::CPidFile> pid_file;
    lin::Daemonize(pid_file, params);
    SetLogFileMode(util::fs_combine_path(config.GetBaseLogPath(), kSupervisorLogName));
    return RunSupervisor(*this);
}
