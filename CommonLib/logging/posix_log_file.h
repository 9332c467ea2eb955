// posix::posix_log_file_t: the log file on disk, the receiver (log_file.h) that every process
// hands to its log once the log is set up. It holds the file open for appending under an
// exclusive, non-blocking flock from construction to destruction, so two processes never write
// one file: the second one gets exc::file_locked_exc_t and takes the next name
// (log_file_creation.h):
//
//   boost::shared_ptr<posix::posix_log_file_t> file =
//       boost::make_shared<posix::posix_log_file_t>("/var/log/KavorBackup/KavorTpxSvc.log");
//   logging::log_t::instance()->set_receiver(file);
//
// The flock belongs to the open file description: a second receiver on the same file inside
// the same process is refused like one in another process. Log writes do not count as workload.
//
// Records are gathered in a 64 KiB buffer and written with one write(2): when the next record does
// not fit, on write_out() (the log object calls it after every warning and error, at the end of the
// log set-up and when it lets go of the receiver), 100 ms after the first record that nobody wrote
// out (a timer thread per file, all signals blocked in it), before size() and compress_to, at
// destruction and at exit. The timer thread sleeps until the due time of the latest batch and is
// woken only when a batch starts while it sleeps without one; once woken it keeps to due times
// until one passes with nothing to write, so batches that are written out before they are due (a
// program that writes out after each request) do not wake it one by one. A record larger than the
// buffer is written on its own. So a crash can lose the info and verbose lines of its last 100 ms,
// never a warning or an error that was logged before it. A child made by fork() drops the records
// it inherited (its parent writes them), so no line is written twice.
//
// Every call comes from the log object under its mutex; the file's own mutex only keeps the
// timer thread and the fork handlers out of the buffer while a call works on it. Lock order:
// the log object's mutex, then the file's; the timer thread writes nothing into the log.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/log_file.h"
#include "CommonLib/threads/posix_file.h"

namespace posix {

// How posix_log_file_t opens its file: O_RDWR | O_CREAT (never truncated), plus O_APPEND and
// O_NOFOLLOW as set, with `mode` at creation (0666 when 0, before the umask). Without
// `buffered` every record is written at once; `write_out_delay` is the longest time a record
// waits in the buffer.
struct log_file_open_options_t {
    bool append = true;
    bool nofollow = false;
    mode_t mode = 0;
    bool buffered = true;
    std::chrono::milliseconds write_out_delay{100};
};

class posix_log_file_t : public logging::receiver::log_file_t {
public:
    // Opens (the file layer's posix::errno_exc_t on failure) and locks the file, then moves to
    // its end. Held by another open file: exc::file_locked_exc_t for the path; another flock
    // failure: posix::errno_exc_t "Failed to lock file [%1].". Either closes the file again.
    explicit posix_log_file_t(const std::string& path);
    posix_log_file_t(const std::string& path, const log_file_open_options_t& options);
    // Writes out the buffered records, unlocks (a failure is ignored) and lets go of the file.
    // When the descriptor no longer refers to the file it opened (somebody closed it and the
    // number was reused), nothing is written, unlocked or closed through it.
    ~posix_log_file_t() override;
    posix_log_file_t(const posix_log_file_t&) = delete;
    posix_log_file_t& operator=(const posix_log_file_t&) = delete;

    // Adds the whole record to the buffer (see the file comment); writes go to the end of the
    // file (O_APPEND). A failed write-out loses the buffered records and throws.
    void write(const std::string& record) override;
    // Writes the buffered records now; a failure loses them and throws.
    void write_out() override;
    const std::string& path() const override { return path_; }
    const std::string& line_end() const override { return line_end_; }
    // fstat size plus the buffered bytes.
    uint64_t size() const override;
    // Writes out the buffer, copies the whole file into `writer` in blocks of 1 MiB, closes the
    // writer, calls `keep`, and only when both succeeded empties the file; the file stays open
    // and locked. A failure gets the trace line "Cannot compress log file. Log: [%1]." and leaves
    // the content in place.
    void compress_to(const boost::shared_ptr<util::zip_writer_t>& writer,
                     const std::function<void()>& keep = {}) override;

    const posix_file_ptr_t& file() const { return file_; }

    static constexpr size_t kCompressBlockSize = 1048576;
    static constexpr size_t kBufferSize = 65536;

private:
    struct write_out_timer_t;
    friend struct log_file_registry_t;

    // Called with mutex_ held.
    void write_out_locked();
    void start_timer_locked();
    void stop_timer();
    bool owns_descriptor() const;
    // The fork handlers: the child drops the inherited records and the parent's timer.
    void drop_after_fork() noexcept;

    const std::string path_;
    const std::string line_end_;
    posix_file_ptr_t file_;
    const bool buffered_;
    const std::chrono::milliseconds write_out_delay_;
    // The file the descriptor was opened on.
    dev_t device_ = 0;
    ino_t inode_ = 0;

    // Recursive: a failing write logs through the log object, which comes back here.
    mutable std::recursive_mutex mutex_;
    std::unique_ptr<char[]> buffer_;  // guarded by mutex_
    size_t used_ = 0;                 // guarded by mutex_
    // When the oldest record in the buffer arrived.
    std::chrono::steady_clock::time_point first_unwritten_;  // guarded by mutex_
    std::unique_ptr<write_out_timer_t> timer_;               // guarded by mutex_
    bool writing_ = false;                                   // the buffer is being written; guarded by mutex_
};

}  // namespace posix
