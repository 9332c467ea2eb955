// posix::CAsyncFileReader: reads one open file through the kernel's native asynchronous I/O
// (io_setup, io_submit, io_getevents, io_cancel, io_destroy, called through the system-call
// table of system_calls.h). It keeps at most a fixed number of requests in the kernel, queues
// the rest in arrival order, and one dispatching thread ("Linux file async reader dispatching
// thread") collects the completions and tells each request's task:
//
//   boost::shared_ptr<posix::CAsyncFileReader> reader = posix::MakeAsyncFileReader(fd, 32);
//   reader->ReadAsync(0, 4096, buffer, task);   // later on the dispatching thread:
//                                               // task->OnComplete() or task->OnError(e)
//
// Outcomes of a request, each reached exactly once:
// - OnComplete when the kernel read all the bytes asked for;
// - OnError with posix::errno_exc_t "Failed to complete aio read request with error" (the
//   kernel's error code) or exc::runtime_exc_t "Failed to complete aio read request. Read '%1'
//   bytes, wanted '%2'" for a short read (the end of the file) or a negative result;
// - OnError with exc::runtime_exc_t "Device async reader was terminated" when the reader is
//   destroyed first, or with the failure that ended the dispatching thread (logged as "Failed
//   to dispatch pending requests"). Waiting requests are told first, then those in the kernel,
//   each of these only once the kernel has let go of it (cancelled, or its completion reaped),
//   so the destination memory may be freed from the task.
//
// Performance events, when the performance log records reads (0x103) as the reader is made:
// 0x10B "read async (enter)" before each io_submit, 0x10C "read async (exit)" for a completed
// read, 0x10D "read async (err)" after a refused io_submit, a failed completion and each
// request ended by the termination; each with the descriptor, the offset and the size. With
// reads or writes (0x105) recorded, every MaxRwFlushCntr events flush the log.
//
// Thread-safety: ReadAsync may be called from any thread. Tasks run on the dispatching thread
// with the reader's lock held (recursive): a task may call ReadAsync of the same reader, but
// must not wait for another thread that needs the reader, nor release the last reference to
// it. The descriptor is not owned and must stay open until the reader is destroyed. Held by
// boost::shared_ptr; not copyable.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include <linux/aio_abi.h>

#include "CommonLib/files/async_file_reader.h"
#include "CommonLib/files/async_io_task.h"
#include "CommonLib/logging/perf/perf_event_switches.h"
#include "CommonLib/threads/posix_manual_reset_event.h"
#include "CommonLib/threads/thread.h"

namespace posix {

class CAsyncFileReader : public io::IAsyncFileReader, private boost::noncopyable {
public:
    // One request: the kernel's request block (its address names the request in completion
    // events) and the task to tell.
    struct SAioEntry {
        boost::shared_ptr<struct iocb> request;
        boost::shared_ptr<io::disk::IAsyncIoTask> task;
    };

    // Keeps `fd` and `max_requests` cut to 16 bits, starts the dispatching thread; the kernel
    // context is made by CreateContext (MakeAsyncFileReader does both). A failure to start the
    // thread passes through.
    CAsyncFileReader(int fd, uint32_t max_requests);
    // Stops the dispatching thread, which ends every request still held with "Device async
    // reader was terminated", then destroys the kernel context. Failures are logged as errors
    // ("at ~CAsyncFileReader" with the exception), never thrown.
    ~CAsyncFileReader() override;

    // io_setup for the maximum number of requests. Failure: posix::errno_exc_t "Can't create aio
    // context".
    void CreateContext();

    // Submits the request when fewer than the maximum are in the kernel (and then as many
    // waiting ones as there is room for), otherwise queues it; returns at once. Raises
    // posix::errno_exc_t "Can't run io_submit" when the kernel refuses this request, and
    // exc::runtime_exc_t "Device async reader was terminated" once the dispatching thread has
    // ended its pending requests; in both cases the task is never called.
    void ReadAsync(uint64_t offset, uint32_t size, void* destination,
                   const boost::shared_ptr<io::disk::IAsyncIoTask>& task) override;

    // The maximum number of requests in the kernel at once.
    uint16_t get_max_requests() const { return max_requests_; }

private:
    using entry_ptr_t = boost::shared_ptr<SAioEntry>;

    // The dispatching thread's body.
    void Dispatch() noexcept;
    // Moves waiting entries into the kernel while there is room. Called with mutex_ held; a
    // refused one stays first in the queue and the failure passes.
    void submit_waiting();
    // One io_submit of the entry's request block. Failure: "Can't run io_submit".
    void submit(const SAioEntry& entry);
    // Tells the entry's task what its completion event says.
    void CompleteRequest(const SAioEntry& entry, const struct io_event& event) noexcept;
    // Ends every held entry with `error` (see the file comment) and refuses later requests.
    void FailPending(const std::exception& error) noexcept;
    // Waits until the kernel has reported every request block of `pending` (io_destroy when
    // that cannot be waited for). Called with mutex_ held.
    void reap_requests(std::list<struct iocb*> pending) noexcept;
    // io_destroy, once. Failure: "Can't destroy aio context".
    void destroy_context();

    // The event of `id` for the entry's request, when the reader logs events.
    void log_event(uint32_t id, const SAioEntry& entry) noexcept;

    static void call_complete(const SAioEntry& entry) noexcept;
    static void call_error(const SAioEntry& entry, const std::exception& error) noexcept;

    const int fd_;
    const uint16_t max_requests_;
    std::recursive_mutex mutex_;
    std::list<entry_ptr_t> waiting_;    // guarded by mutex_
    std::list<entry_ptr_t> in_flight_;  // guarded by mutex_; exactly the requests in the kernel
    bool terminated_ = false;           // guarded by mutex_; set once FailPending begins
    const boost::shared_ptr<posix_manual_reset_event_t> stop_event_;
    const boost::shared_ptr<posix_manual_reset_event_t> wake_event_;
    aio_context_t context_ = 0;  // written before the first request and after the thread ends
    boost::shared_ptr<synch::thread_t> thread_;
    const bool perf_events_;           // fixed at construction
    const int32_t perf_flush_period_;  // 0: the events never flush the log
    perf::CPerfFlushCounter perf_flush_counter_;
};

// A new reader of `fd` whose kernel context is made. `max_requests` is cut to 16 bits (the
// file object passes the agent option MaxParallelAsyncReadRequestPerFile). Failure:
// posix::errno_exc_t "Can't create aio context" (also for a maximum that is 0 once cut).
boost::shared_ptr<CAsyncFileReader> MakeAsyncFileReader(int fd, uint32_t max_requests);

}  // namespace posix
