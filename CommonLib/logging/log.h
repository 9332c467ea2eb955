// logging::log_t: the log object. Sections (log_section.h) hand it records (kind, depth, their
// line format, text); it lays each out as lines (line_format.h) and passes the record to its
// receiver (log_file.h). All sections of a process but "dbg" feed the process log:
//
//   boost::shared_ptr<logging::log_t> log = logging::log_t::instance();
//   log->set_receiver(logging::create_stdout_log(messages));  // pending records go out next
//
// A record keeps at most kMaxRecordTextBytes bytes and kMaxRecordLines lines of its text: a
// longer text is cut there (never inside a UTF-8 character) and ends with the mark
// " [... cut here; the record held <n> bytes]". While rotation is on, the size check runs
// after every kSizeCheckInterval records and also whenever the records written since the last
// check reach a share of the size limit (a 64th of it, within 4 KiB and 256 KiB), so a burst of
// long records carries the file no further past the limit than that and one record.
//
// A thread inside a logging::hold_records_scope_t (held_records.h) for this log has its records
// laid out as always and kept by the held object instead, until it releases them (release_held)
// or drops them.
//
// Until a receiver is attached records are formatted at once (with their own time stamp,
// thread id and "\n" line ends) and kept in memory, without limit; the first write after
// set_receiver hands them over, in order, ahead of its own record. After disable() nothing is
// written or kept.
//
// Thread-safety: one recursive mutex serialises whole records, so the lines of one record
// never interleave with another's and records reach the receiver in the order their writers
// took the mutex. The same thread may re-enter it (the header block and the resume block after
// a rotation write through write() while holding it); rotation runs under it, so no record is
// written while the file is compressed and emptied. The disabled and hide-sensitive flags and the mode
// are atomics that may be read without it. Writing never throws; errno is kept.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/indent_storage.h"
#include "CommonLib/logging/line_format.h"
#include "CommonLib/logging/line_kind.h"
#include "CommonLib/logging/log_file.h"
#include "CommonLib/logging/log_filter.h"

namespace logging {

class held_records_t;

class log_t {
public:
    // Number of "=" characters of the line below "LOG: Resuming log session".
    static constexpr size_t kResumeRuleWidth = 84;
    // Records handed to the receiver between two size checks while rotation is on.
    static constexpr uint64_t kSizeCheckInterval = 1000;
    // The longest text one record keeps, in bytes and in lines; a longer one is cut there.
    static constexpr size_t kMaxRecordTextBytes = 65536;
    static constexpr size_t kMaxRecordLines = 512;

    // No receiver, all flags off, mode 0.
    log_t();
    // With the given receiver (may be empty).
    explicit log_t(boost::shared_ptr<receiver::log_file_t> receiver);
    // Has the receiver write out what it holds back.
    ~log_t();
    log_t(const log_t&) = delete;
    log_t& operator=(const log_t&) = delete;

    // The process log, created on first use (thread-safe). Empty only after the process log
    // was released at exit; sections then write nothing.
    static boost::shared_ptr<log_t> instance();

    // The one write path: formats the record through `format` and hands it to the receiver,
    // or keeps it while there is none; a warning or an error is written out at once (see
    // write_out). Dropped when disabled or `format` is empty; a record that cannot be formatted
    // or written (any std::exception) is lost. Never throws.
    void write(line_kind_t kind, int32_t depth, const boost::shared_ptr<format::line_format_t>& format,
               const std::string& text) noexcept;

    // Replaces the receiver; the previous one first writes out what it holds back (log_file.h).
    // Pending records go out with the next write (or flush_buffered).
    void set_receiver(const boost::shared_ptr<receiver::log_file_t>& receiver);
    boost::shared_ptr<receiver::log_file_t> get_receiver() const;

    // Hands every pending record to the receiver in order of arrival and forgets it; nothing
    // without a receiver or when disabled. Receiver failures propagate; records already
    // handed over are not handed over again.
    void flush_buffered();

    // Hands over the pending records and has the receiver store what it holds back, so every
    // record written so far is in the file. Warnings and errors do it themselves; the log set-up
    // and the agents before each answer call it. A failure loses those records. Never throws.
    void write_out() noexcept;

    // Drops every record that the calling thread writes from now on, through any log object:
    // for the log file's own helper thread, which must never wait for a log's mutex.
    static void mute_calling_thread() noexcept;

    // Sensitive values (passwords, key details) are masked while set.
    void set_hide_sensitive_data(bool hide);
    bool hides_sensitive_data() const { return hide_sensitive_.load(std::memory_order_relaxed); }

    // Drops every later record and the pending ones. Nothing clears it again.
    void disable();
    bool is_disabled() const { return disabled_.load(std::memory_order_relaxed); }

    // When set, the text of every line (never its prefix) passes through the filter.
    void set_filter(const boost::shared_ptr<log_filter_t>& filter);
    boost::shared_ptr<log_filter_t> get_filter() const;

    // The layout of line_format_t::format_line; 0 for every program of the system.
    void set_line_format_mode(uint32_t mode) { mode_.store(mode, std::memory_order_relaxed); }
    uint32_t get_line_format_mode() const { return mode_.load(std::memory_order_relaxed); }

    // A copy of the receiver's path. Throws exc::runtime_exc_t "Value of the log path is
    // unavailable: log is not initialized yet." without a receiver.
    std::string get_log_path() const;

    // Replaces the header lines (the system information block) and writes the header block:
    // "{", each line at depth 1, "}", on a blank name column; nothing for an empty list.
    void set_session_header(const std::list<std::string>& lines);
    // Writes, unless `header_only`, "LOG: Resuming log session" and 84 "=", then the header
    // block. A file started by a rotation begins with it.
    void resume_session(bool header_only);

    // While set, every 1000th record handed to the receiver is followed by rotate_if_needed.
    void set_rotation_enabled(bool enabled);
    bool is_rotation_enabled() const;
    // Rotates the receiver's file when it reached the size limit (log_rotation.h) and then
    // writes the resume block (resume_session(false)) into the emptied file. A failed rotation
    // is dropped: the file keeps its content and the next check comes 1000 records later.
    void rotate_if_needed() noexcept;

    // Appends one formatted record to the pending records.
    void add_pending_line(std::string record);

    // Writes what `held` holds as one record, in its order, and ends its holding (held_records.h);
    // a held warning or error is written out at once. Never throws.
    void release_held(held_records_t& held) noexcept;

    // The per-thread indentation counters of this log object.
    indent_storage_t& indent_storage() { return indent_; }

    // Releases the process log's pointer (static destruction calls it once the predefined
    // sections have let go); instance() is empty from then on.
    static void release_instance() noexcept;

private:
    // Hands one record to the receiver, then counts it and its bytes for the size check. Called
    // with mutex_ held and a receiver present.
    void write_line(const std::string& record);

    const uint64_t size_check_interval_ = kSizeCheckInterval;
    // Guards receiver_, filter_, pending_, header_, record_counter_, bytes_since_check_ and
    // rotation_enabled_.
    mutable std::recursive_mutex mutex_;
    boost::shared_ptr<receiver::log_file_t> receiver_;  // guarded by mutex_
    // Never freed (it holds one number): a thread still logging at exit may use it after the
    // log has gone.
    indent_storage_t& indent_;
    std::atomic<uint32_t> mode_{0};
    uint64_t record_counter_ = 0;     // guarded by mutex_
    uint64_t bytes_since_check_ = 0;  // guarded by mutex_
    std::atomic<bool> disabled_{false};
    bool rotation_enabled_ = false;  // guarded by mutex_
    std::atomic<bool> hide_sensitive_{false};
    boost::shared_ptr<log_filter_t> filter_;  // guarded by mutex_
    std::list<std::string> pending_;          // guarded by mutex_
    std::list<std::string> header_;           // guarded by mutex_
};

// A scope of one extra indentation level for the lines the calling thread writes through
// `log` (the process log by default). Not copyable; must end on the thread that made it.
class log_indent_t {
public:
    log_indent_t();
    explicit log_indent_t(boost::shared_ptr<log_t> log);
    ~log_indent_t();
    log_indent_t(const log_indent_t&) = delete;
    log_indent_t& operator=(const log_indent_t&) = delete;

private:
    boost::shared_ptr<log_t> log_;
};

}  // namespace logging
