#include "CommonLib/files/inotify_monitor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include <boost/make_shared.hpp>
#include <boost/thread/exceptions.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/retried_calls.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/stop_evt.h"

namespace posix {
namespace inotify {
namespace {

constexpr const char* kThreadName = "InotifyMonitor polling thread";
constexpr int kJoinLimitMs = 1814400000;  // 21 days
constexpr size_t kReadSize = 4096;

logging::log_section_t& monitor_log() {
    return logging::general_section();
}

}  // namespace

CInotifyMonitor::CInotifyMonitor() : stop_port_(boost::make_shared<synch::completion_port_t>()) {
    inotify_fd_ = ::inotify_init();
    if (inotify_fd_ < 0) {
        throw errno_exc_t("[InotifyMonitor] Failed to initialize inotify", errno);
    }
    if (::fcntl(inotify_fd_, F_SETFL, O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(inotify_fd_);
        throw errno_exc_t("[InotifyMonitor] Failed to set nonblocking flag for inotify descriptor", error);
    }
    wake_fd_ = sys_eventfd(0, EFD_NONBLOCK);
    if (wake_fd_ < 0) {
        const int error = errno;
        ::close(inotify_fd_);
        throw errno_exc_t("[InotifyMonitor] Failed to create descriptor for unblocking", error);
    }
}

CInotifyMonitor::~CInotifyMonitor() {
    try {
        if (IsRunning()) {
            monitor_log().warning("[InotifyMonitor] Thread is still working. Stopping.");
            Unblock();
        }
        if (thread_) {
            thread_->wait(kJoinLimitMs);
        }
    } catch (const std::exception& e) {
        monitor_log().error_exception(e);
    }
    thread_.reset();
    ::close(inotify_fd_);
    ::close(wake_fd_);
}

int32_t CInotifyMonitor::AddWatch(const std::string& path, uint32_t mask) {
    const int watch = ::inotify_add_watch(inotify_fd_, path.c_str(), mask);
    if (watch < 0) {
        throw errno_exc_t("[InotifyMonitor] Failed to add watch to event monitor", errno);
    }
    return watch;
}

void CInotifyMonitor::RemoveWatch(int32_t watch_descriptor) {
    if (::inotify_rm_watch(inotify_fd_, watch_descriptor) != 0) {
        throw errno_exc_t("[InotifyMonitor] Failed to remove watch from event monitor", errno);
    }
}

void CInotifyMonitor::Start(const boost::shared_ptr<inotify_event_handler_t>& handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_ && thread_->is_running()) {
        throw exc::runtime_exc_t("[InotifyMonitor] Can't start filesystem event monitor: already in work.");
    }
    thread_.reset();
    stop_port_ = boost::make_shared<synch::completion_port_t>();
    synch::GetAppStopEvt().Subscribe(stop_port_);
    handler_ = handler;
    thread_ = boost::make_shared<synch::thread_t>(
        [](void* self) { static_cast<CInotifyMonitor*>(self)->Run(); }, this, kThreadName);
}

void CInotifyMonitor::Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    monitor_log().message("[InotifyMonitor] Received stop command.");
    if (thread_ && thread_->is_running()) {
        Unblock();
        thread_->join(kJoinLimitMs);
    } else {
        monitor_log().warning("[InotifyMonitor] Can't execute stop command: thread is not working.");
    }
}

bool CInotifyMonitor::IsRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_ && thread_->is_running();
}

void CInotifyMonitor::Unblock() {
    stop_port_->set_completed();
    synch::GetAppStopEvt().Unsubscribe(stop_port_);
    const uint64_t count = 1;
    if (::write(wake_fd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) {
        throw errno_exc_t(
            "[InotifyMonitor] Failed to write to file descriptor in order to unblock working polling thread",
            errno);
    }
}

void CInotifyMonitor::Run() {
    monitor_log().message("[InotifyMonitor] Working thread started.");
    try {
        while (!stop_port_->is_completed()) {
            pollfd entries[2] = {};
            entries[0].fd = wake_fd_;
            entries[0].events = POLLIN;
            entries[1].fd = inotify_fd_;
            entries[1].events = POLLIN;
            if (::poll(entries, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw errno_exc_t("[InotifyMonitor] Failed to poll descriptors", errno);
            }
            if ((entries[0].revents & POLLIN) != 0) {
                monitor_log().message("[InotifyMonitor] Received unblock poll event");
                // Taken in either case, so that a stray wake-up cannot keep the poll busy.
                uint64_t count = 0;
                const ssize_t taken = ::read(wake_fd_, &count, sizeof count);
                (void)taken;
                if (stop_port_->is_completed()) {
                    break;
                }
                monitor_log().warning("[InotifyMonitor] Thread wasn't signaled to finish.");
            }
            if ((entries[1].revents & POLLIN) != 0) {
                PollOnce();
            }
        }
    } catch (const boost::thread_interrupted&) {
        monitor_log().message("[InotifyMonitor] Working thread was interrupted.");
    } catch (const std::exception& e) {
        monitor_log().error_with_exception("[InotifyMonitor] Exception in working thread", e);
    } catch (...) {
        monitor_log().error("[InotifyMonitor] Unknown exception in working thread");
    }
    monitor_log().message("[InotifyMonitor] Working thread stopped.");
}

void CInotifyMonitor::PollOnce() {
    // Aligned for the records the kernel writes.
    alignas(struct inotify_event) char buffer[kReadSize];
    while (true) {
        const ssize_t got = ::read(inotify_fd_, buffer, sizeof buffer);
        if (got == 0) {
            return;
        }
        if (got < 0) {
            if (errno == EAGAIN) {
                return;
            }
            throw errno_exc_t("[InotifyMonitor] Failed to poll descriptors in event monitor", errno);
        }
        size_t at = 0;
        while (at + sizeof(struct inotify_event) <= static_cast<size_t>(got)) {
            struct inotify_event record;
            std::memcpy(&record, buffer + at, sizeof record);
            const char* name = buffer + at + sizeof record;
            const size_t room = std::min<size_t>(record.len, static_cast<size_t>(got) - at - sizeof record);
            const auto event = boost::make_shared<CInotifyEvent>(record.wd, record.mask,
                                                                 std::string(name, ::strnlen(name, room)));
            try {
                handler_->handle_event(event);
            } catch (const std::exception& e) {
                monitor_log().error_with_exception(
                    "[InotifyMonitor] Encountered exception during event handling.", e);
            }
            at += sizeof record + record.len;
        }
    }
}

}  // namespace inotify
}  // namespace posix
