#include "CommonLib/files/posix_async_file_reader.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <unordered_map>
#include <vector>

#include <boost/make_shared.hpp>

#include "CommonLib/config/agent_options.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/system_calls.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/perf/log_event.h"
#include "CommonLib/logging/perf/perf_log.h"
#include "CommonLib/threads/errno_exc.h"

namespace posix {
namespace {

constexpr const char* kThreadName = "Linux file async reader dispatching thread";
constexpr const char* kTerminated = "Device async reader was terminated";
constexpr int kIdleWaitMs = 1000;
constexpr long kCompletionWaitNs = 100000000;  // 100 ms
constexpr time_t kReapWaitSeconds = 1;

constexpr uint32_t kReadAsyncEnter = 0x10B;
constexpr uint32_t kReadAsyncExit = 0x10C;
constexpr uint32_t kReadAsyncError = 0x10D;

int32_t flush_period_now() {
    return perf::IsEventEnabled(0x103) || perf::IsEventEnabled(0x105)
               ? CAgentOptions::Instance().GetMaxRwFlushCntr()
               : 0;
}

logging::log_section_t& reader_log() {
    return logging::general_section();
}

}  // namespace

CAsyncFileReader::CAsyncFileReader(int fd, uint32_t max_requests)
    : fd_(fd),
      max_requests_(static_cast<uint16_t>(max_requests)),
      stop_event_(boost::make_shared<posix_manual_reset_event_t>(false)),
      wake_event_(boost::make_shared<posix_manual_reset_event_t>(false)),
      perf_events_(perf::IsEventEnabled(0x103)),
      perf_flush_period_(flush_period_now()) {
    // Started last: the thread reads every member above.
    thread_ = boost::make_shared<synch::thread_t>(
        [](void* self) { static_cast<CAsyncFileReader*>(self)->Dispatch(); }, this, kThreadName);
}

CAsyncFileReader::~CAsyncFileReader() {
    try {
        stop_event_->Set();
        // The dispatcher may be idle on the wake event; it notices the stop at once.
        wake_event_->Set();
        thread_->join(1814400000);
        thread_.reset();
        destroy_context();
    } catch (const std::exception& e) {
        reader_log().error_with_exception("at %1", "~CAsyncFileReader", e);
    }
}

void CAsyncFileReader::CreateContext() {
    aio_context_t context = 0;
    if (system_calls().io_setup(max_requests_, &context) != 0) {
        throw errno_exc_t("Can't create aio context", errno);
    }
    context_ = context;
}

void CAsyncFileReader::destroy_context() {
    if (context_ == 0) {
        return;
    }
    const aio_context_t context = context_;
    context_ = 0;
    if (system_calls().io_destroy(context) != 0) {
        throw errno_exc_t("Can't destroy aio context", errno);
    }
}

void CAsyncFileReader::ReadAsync(uint64_t offset, uint32_t size, void* destination,
                                 const boost::shared_ptr<io::disk::IAsyncIoTask>& task) {
    auto request = boost::make_shared<struct iocb>();
    std::memset(request.get(), 0, sizeof(struct iocb));
    request->aio_lio_opcode = IOCB_CMD_PREAD;
    request->aio_fildes = static_cast<uint32_t>(fd_);
    request->aio_buf = reinterpret_cast<uint64_t>(destination);
    request->aio_nbytes = size;
    request->aio_offset = static_cast<int64_t>(offset);
    const entry_ptr_t entry = boost::make_shared<SAioEntry>(SAioEntry{request, task});

    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (terminated_) {
        throw exc::runtime_exc_t(kTerminated);
    }
    if (in_flight_.size() >= max_requests_) {
        waiting_.push_back(entry);
        return;
    }
    submit(*entry);
    in_flight_.push_back(entry);
    try {
        submit_waiting();
    } catch (const std::exception&) {
        // This request is in the kernel; the refused waiting one stays first in the queue, and
        // the dispatcher's next attempt reports a lasting refusal to every pending task.
    }
    wake_event_->Set();
}

void CAsyncFileReader::submit_waiting() {
    while (!waiting_.empty() && in_flight_.size() < max_requests_) {
        submit(*waiting_.front());
        in_flight_.splice(in_flight_.end(), waiting_, waiting_.begin());
    }
}

void CAsyncFileReader::submit(const SAioEntry& entry) {
    struct iocb* request = entry.request.get();
    log_event(kReadAsyncEnter, entry);
    const long submitted = system_calls().io_submit(context_, 1, &request);
    if (submitted != 1) {
        const int error = submitted < 0 ? errno : EAGAIN;
        log_event(kReadAsyncError, entry);
        throw errno_exc_t("Can't run io_submit", error);
    }
}

void CAsyncFileReader::Dispatch() noexcept {
    try {
        std::vector<struct io_event> events(std::max<size_t>(max_requests_, 1));
        std::unordered_map<uint64_t, const struct io_event*> by_request;
        while (!stop_event_->IsSet()) {
            long in_flight = 0;
            bool waiting = false;
            {
                std::lock_guard<std::recursive_mutex> lock(mutex_);
                submit_waiting();
                in_flight = static_cast<long>(in_flight_.size());
            }
            if (in_flight == 0) {
                wake_event_->WaitAndReset(kIdleWaitMs);
                continue;
            }
            struct timespec timeout = {0, kCompletionWaitNs};
            const long count = system_calls().io_getevents(context_, 1, in_flight, events.data(), &timeout);
            if (count < 0) {
                const int error = errno;
                // A signal delivered to this thread is no failure of the reads.
                if (error == EINTR) {
                    continue;
                }
                throw errno_exc_t("Can't execute io_getevents", error);
            }
            by_request.clear();
            for (long i = 0; i < std::min(count, in_flight); ++i) {
                by_request[events[i].obj] = &events[i];
            }
            {
                std::lock_guard<std::recursive_mutex> lock(mutex_);
                // Taken off the list before their tasks run, so a task may add requests.
                std::vector<std::pair<entry_ptr_t, const struct io_event*>> done;
                for (auto it = in_flight_.begin(); it != in_flight_.end();) {
                    const auto found = by_request.find(reinterpret_cast<uint64_t>((*it)->request.get()));
                    if (found == by_request.end()) {
                        ++it;
                        continue;
                    }
                    done.emplace_back(*it, found->second);
                    it = in_flight_.erase(it);
                }
                for (const auto& item : done) {
                    CompleteRequest(*item.first, *item.second);
                }
                in_flight = static_cast<long>(in_flight_.size());
                waiting = !waiting_.empty();
            }
            // Idle only when nothing is left to submit or to collect.
            if (in_flight == 0 && !waiting) {
                wake_event_->WaitAndReset(kIdleWaitMs);
            } else {
                wake_event_->Reset();
            }
        }
        FailPending(exc::runtime_exc_t(kTerminated));
    } catch (const std::exception& e) {
        reader_log().error_with_exception("Failed to dispatch pending requests", e);
        FailPending(e);
    }
}

void CAsyncFileReader::CompleteRequest(const SAioEntry& entry, const struct io_event& event) noexcept {
    const uint64_t size = entry.request->aio_nbytes;
    if (event.res2 != 0) {
        log_event(kReadAsyncError, entry);
        call_error(entry, errno_exc_t("Failed to complete aio read request with error",
                                      static_cast<int>(event.res2)));
    } else if (event.res >= 0 && static_cast<uint64_t>(event.res) == size) {
        log_event(kReadAsyncExit, entry);
        call_complete(entry);
    } else {
        log_event(kReadAsyncError, entry);
        call_error(entry,
                   exc::runtime_exc_t("Failed to complete aio read request. Read '%1' bytes, wanted '%2'",
                                      static_cast<int64_t>(event.res), static_cast<uint32_t>(size)));
    }
}

void CAsyncFileReader::FailPending(const std::exception& error) noexcept {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    terminated_ = true;
    while (!waiting_.empty()) {
        const entry_ptr_t entry = waiting_.front();
        waiting_.pop_front();
        log_event(kReadAsyncError, *entry);
        call_error(*entry, error);
    }
    // The kernel may still write into a request's destination until the request is cancelled
    // or its completion is reaped; only then may its task (which may free that memory) run.
    std::list<struct iocb*> pending;
    bool refusal_logged = false;
    for (const entry_ptr_t& entry : in_flight_) {
        struct io_event result = {};
        if (system_calls().io_cancel(context_, entry->request.get(), &result) == 0) {
            continue;
        }
        const int code = errno;
        // EINPROGRESS: cancelled, but the completion still arrives as an event. File reads are
        // usually not cancellable at all.
        if (code != EINPROGRESS && !refusal_logged) {
            reader_log().error_with_exception("Failed to terminate pending requests",
                                              errno_exc_t("Unable to cancel all async read events", code));
            refusal_logged = true;
        }
        pending.push_back(entry->request.get());
    }
    reap_requests(std::move(pending));
    while (!in_flight_.empty()) {
        const entry_ptr_t entry = in_flight_.front();
        in_flight_.pop_front();
        log_event(kReadAsyncError, *entry);
        call_error(*entry, error);
    }
}

void CAsyncFileReader::reap_requests(std::list<struct iocb*> pending) noexcept {
    std::vector<struct io_event> events(std::max<size_t>(pending.size(), 1));
    while (!pending.empty()) {
        struct timespec timeout = {kReapWaitSeconds, 0};
        const long count = system_calls().io_getevents(context_, 1, static_cast<long>(pending.size()),
                                                       events.data(), &timeout);
        if (count < 0) {
            const int error = errno;
            if (error == EINTR) {
                continue;
            }
            reader_log().error_with_exception("Failed to terminate pending requests",
                                              errno_exc_t("Can't execute io_getevents", error));
            // io_destroy returns only once the kernel has finished every request of the context.
            try {
                destroy_context();
            } catch (const std::exception& e) {
                reader_log().error_with_exception("Failed to terminate pending requests", e);
            }
            return;
        }
        for (long i = 0; i < count; ++i) {
            pending.remove(reinterpret_cast<struct iocb*>(events[i].obj));
        }
    }
}

void CAsyncFileReader::log_event(uint32_t id, const SAioEntry& entry) noexcept {
    if (!perf_events_) {
        return;
    }
    const struct iocb& request = *entry.request;
    perf::LogEvent(id, static_cast<int32_t>(request.aio_fildes), static_cast<uint64_t>(request.aio_offset),
                   static_cast<int32_t>(request.aio_nbytes));
    try {
        perf_flush_counter_.count(perf_flush_period_);
    } catch (const std::exception&) {
        // The log's own failures never reach the reads.
    }
}

void CAsyncFileReader::call_complete(const SAioEntry& entry) noexcept {
    try {
        entry.task->OnComplete();
    } catch (const std::exception& e) {
        reader_log().error_exception(e);
    }
}

void CAsyncFileReader::call_error(const SAioEntry& entry, const std::exception& error) noexcept {
    try {
        entry.task->OnError(error);
    } catch (const std::exception& e) {
        reader_log().error_exception(e);
    }
}

boost::shared_ptr<CAsyncFileReader> MakeAsyncFileReader(int fd, uint32_t max_requests) {
    const auto reader = boost::make_shared<CAsyncFileReader>(fd, max_requests);
    reader->CreateContext();
    return reader;
}

}  // namespace posix
