#include "CommonLib/logging/posix_log_file.h"

#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "CommonLib/errors/file_locked_exc.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/files/system_calls.h"
#include "CommonLib/logging/log.h"
#include "CommonLib/text/zip_writer.h"
#include "CommonLib/threads/errno_exc.h"

namespace posix {

// The thread that writes out what waited long enough. Owned by the file; a child of fork()
// never had the thread and abandons the object (see drop_after_fork).
struct posix_log_file_t::write_out_timer_t {
    std::condition_variable_any wake;  // with the file's mutex_
    bool stop = false;                 // guarded by the file's mutex_
    // Set by the writer that wakes the thread for a new batch, cleared by the thread once a due
    // time has passed with nothing left to write: while set, the thread sleeps until the due time
    // of the latest batch and a new batch need not wake it, even when the batch it was woken for
    // was written out before it ran. Guarded by the file's mutex_.
    bool armed = false;
    // Set by the thread once it runs its own code: a fork() while a thread is still being set
    // up could copy a lock of the thread library or the allocator held by it.
    std::atomic<bool> started{false};
    std::thread thread;
};

// Every open log file of the process, for the fork handlers and the write-out at exit. Never
// destroyed: files may end during static destruction.
struct log_file_registry_t {
    std::mutex mutex;
    std::set<posix_log_file_t*> files;  // guarded by mutex
    // What must never be closed or destroyed (see the destructor and drop_after_fork); kept
    // here so that it stays reachable.
    std::vector<posix_file_ptr_t> abandoned_files;                                       // guarded by mutex
    std::vector<std::unique_ptr<posix_log_file_t::write_out_timer_t>> abandoned_timers;  // guarded by mutex

    static log_file_registry_t& instance() {
        static log_file_registry_t* registry = [] {
            auto* made = new log_file_registry_t;
            ::pthread_atfork(&prepare_fork, &after_fork_in_parent, &after_fork_in_child);
            std::atexit(&write_out_at_exit);
            return made;
        }();
        return *registry;
    }

    // No buffer may be half changed when fork() copies the process: hold every file's mutex,
    // once every timer thread is past its start.
    static void prepare_fork() {
        log_file_registry_t& r = instance();
        r.mutex.lock();
        for (posix_log_file_t* file : r.files) {
            for (;;) {
                file->mutex_.lock();
                if (!file->timer_ || file->timer_->started.load()) {
                    break;
                }
                file->mutex_.unlock();
                std::this_thread::yield();
            }
        }
    }
    static void after_fork_in_parent() {
        log_file_registry_t& r = instance();
        for (posix_log_file_t* file : r.files) {
            file->mutex_.unlock();
        }
        r.mutex.unlock();
    }
    static void after_fork_in_child() {
        log_file_registry_t& r = instance();
        for (posix_log_file_t* file : r.files) {
            file->drop_after_fork();
            // A recursive mutex knows its owner by thread id, and the child's only thread has a
            // new one: unlocking would fail, so each mutex starts afresh, unlocked.
            new (&file->mutex_) std::recursive_mutex();
        }
        r.mutex.unlock();
    }
    static void write_out_at_exit() {
        log_file_registry_t& r = instance();
        std::lock_guard<std::mutex> lock(r.mutex);
        for (posix_log_file_t* file : r.files) {
            try {
                std::lock_guard<std::recursive_mutex> file_lock(file->mutex_);
                file->write_out_locked();
            } catch (const std::exception&) {
                // Nothing is left to report it to.
            }
        }
    }
};

posix_log_file_t::posix_log_file_t(const std::string& path)
    : posix_log_file_t(path, log_file_open_options_t()) {}

posix_log_file_t::posix_log_file_t(const std::string& path, const log_file_open_options_t& options)
    : path_(path), line_end_("\n"), buffered_(options.buffered), write_out_delay_(options.write_out_delay) {
    file_open_params_t params;
    params.disposition = 4;  // open always, never truncate
    params.access = 6;
    params.share = 1;
    params.flags = (options.append ? posix_file_t::kFlagAppend : 0u) |
                   (options.nofollow ? posix_file_t::kFlagNoFollow : 0u);
    posix_file_ptr_t file = posix_file_t::CreateFile(path, params, options.mode);
    if (system_calls().flock(file->get_fd(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        file.reset();
        if (error == EWOULDBLOCK) {
            throw exc::file_locked_exc_t(path);
        }
        throw errno_exc_t("Failed to lock file [%1].", path, error);
    }
    file->disable_workload_counting();
    file->set_pos_from_end(0);
    struct stat identity {};
    if (::fstat(file->get_fd(), &identity) == 0) {
        device_ = identity.st_dev;
        inode_ = identity.st_ino;
    }
    if (buffered_) {
        buffer_.reset(new char[kBufferSize]);
    }
    file_ = file;
    log_file_registry_t& registry = log_file_registry_t::instance();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.files.insert(this);
}

posix_log_file_t::~posix_log_file_t() {
    log_file_registry_t& registry = log_file_registry_t::instance();
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        registry.files.erase(this);
    }
    stop_timer();
    if (!owns_descriptor()) {
        // The number now belongs to another file (somebody closed every descriptor and opened
        // others): writing, unlocking or closing through it would hit that file.
        try {
            std::lock_guard<std::mutex> lock(registry.mutex);
            registry.abandoned_files.push_back(file_);
        } catch (const std::exception&) {
            // Without room to keep it the object would close the descriptor: leaked instead.
            new posix_file_ptr_t(file_);
        }
        return;
    }
    try {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        write_out_locked();
    } catch (const std::exception&) {
        // The records are lost; a destructor reports nothing through the log it serves.
    }
    // The descriptor closes with the last holder of the file; a failed unlock changes nothing.
    system_calls().flock(file_->get_fd(), LOCK_UN);
}

bool posix_log_file_t::owns_descriptor() const {
    struct stat identity {};
    return ::fstat(file_->get_fd(), &identity) == 0 && identity.st_dev == device_ &&
           identity.st_ino == inode_;
}

void posix_log_file_t::write(const std::string& record) {
    if (!buffered_) {
        file_->write(record.size(), record.data());
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A record that the write-out itself logs (a failing write) must not land in the bytes
    // being written.
    if (writing_) {
        file_->write(record.size(), record.data());
        return;
    }
    if (used_ + record.size() > kBufferSize) {
        write_out_locked();
        if (record.size() > kBufferSize) {
            file_->write(record.size(), record.data());
            return;
        }
    }
    if (used_ == 0) {
        first_unwritten_ = std::chrono::steady_clock::now();
        // Only when the thread sleeps without a due time: at most once per delay.
        if (timer_ && !timer_->armed) {
            timer_->armed = true;
            timer_->wake.notify_one();
        }
    }
    std::memcpy(buffer_.get() + used_, record.data(), record.size());
    used_ += record.size();
    if (!timer_) {
        start_timer_locked();
    }
}

void posix_log_file_t::write_out() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    write_out_locked();
}

void posix_log_file_t::write_out_locked() {
    if (used_ == 0 || writing_) {
        return;
    }
    // Emptied first: a failed write must not leave the same records to be written again.
    const size_t count = used_;
    used_ = 0;
    writing_ = true;
    try {
        file_->write(count, buffer_.get());
    } catch (...) {
        writing_ = false;
        throw;
    }
    writing_ = false;
}

void posix_log_file_t::start_timer_locked() {
    std::unique_ptr<write_out_timer_t> timer(new write_out_timer_t);
    write_out_timer_t* const state = timer.get();
    // Started for the batch of the record being written.
    state->armed = true;
    // The thread is the process's own helper: signals go to the threads that handle them.
    sigset_t all;
    sigset_t saved;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &saved);
    try {
        timer->thread = std::thread([this, state] {
            // It writes holding mutex_, which writers take after the log's mutex: a record of
            // its own would wait for the log's mutex and so for a writer waiting for mutex_.
            logging::log_t::mute_calling_thread();
            state->started.store(true);
            std::unique_lock<std::recursive_mutex> lock(mutex_);
            while (!state->stop) {
                if (!state->armed) {
                    state->wake.wait(lock);
                    continue;
                }
                // The latest batch's due time: a batch that starts later is due later, so this
                // wait never runs past the due time of one that is waiting.
                const std::chrono::steady_clock::time_point due = first_unwritten_ + write_out_delay_;
                if (std::chrono::steady_clock::now() < due) {
                    state->wake.wait_until(lock, due);
                    continue;
                }
                try {
                    write_out_locked();
                } catch (const std::exception&) {
                    // Lost like any record that cannot be written; the next ones may succeed.
                }
                state->armed = false;
            }
        });
    } catch (const std::system_error&) {
        ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
        // Without a timer nothing may wait: this record goes out now, the next try comes with
        // the next record.
        write_out_locked();
        return;
    }
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    timer_ = std::move(timer);
}

void posix_log_file_t::stop_timer() {
    std::unique_ptr<write_out_timer_t> timer;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        timer.swap(timer_);
        if (!timer) {
            return;
        }
        timer->stop = true;
    }
    timer->wake.notify_one();
    timer->thread.join();
}

void posix_log_file_t::drop_after_fork() noexcept {
    used_ = 0;
    // The thread does not exist in the child, and its wait state may be torn: the object is
    // abandoned, never joined or destroyed. The next record starts a new timer. Called with
    // the registry's mutex held.
    if (timer_) {
        try {
            log_file_registry_t::instance().abandoned_timers.push_back(std::move(timer_));
        } catch (const std::exception&) {
            (void)timer_.release();
        }
    }
}

uint64_t posix_log_file_t::size() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return file_->get_size() + used_;
}

void posix_log_file_t::compress_to(const boost::shared_ptr<util::zip_writer_t>& writer,
                                   const std::function<void()>& keep) {
    try {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        write_out_locked();
        file_->set_pos(0);
        std::vector<char> buffer(kCompressBlockSize, '\0');
        for (;;) {
            const uint64_t got = file_->read(buffer.data(), buffer.size());
            if (got == 0) {
                break;
            }
            writer->Write(buffer.data(), static_cast<int>(got));
        }
        // The archive is whole only once closed, and kept only once it is in its place: the
        // content goes only after that.
        writer->Close();
        if (keep) {
            keep();
        }
        file_->set_size(0);
        file_->set_pos(0);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Cannot compress log file. Log: [%1].", path_, e);
    }
}

}  // namespace posix
