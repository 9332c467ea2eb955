// logging::held_records_t: the records of one piece of work, held back from the log while it is
// not known yet whether they are worth their place there: a connection that has not started its
// session may be one of a flood's thousands a second. The threads that work for it write as
// always, inside a scope that holds their records (each laid out as usual, with its own time
// stamp and thread id); when the work turns out to matter the records go into the log at once,
// in their order, and every later one goes straight there; otherwise they are dropped and the
// work is counted instead:
//
//   auto held = boost::make_shared<logging::held_records_t>();   // for the process log
//   {
//       logging::hold_records_scope_t scope(held);
//       logging::general_section().message("Client connected...");   // held
//   }
//   if (started) held->release(); else held->discard();
//
// Only records of the log the object was made for are held; a scope holds those of the calling
// thread only, and scopes nest (the inner one holds). At most kMaxHeldBytes are held: past them
// a record is dropped and counted. A warning or an error that is released is written out at once,
// as the log does with its own.
//
// Thread-safety: any thread may hold, release or discard at any time; its mutex orders them, and
// the log's mutex is taken before it (log_t::release_held), so the released records are written
// as one, and a record written meanwhile comes before or after them whole.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>

namespace logging {

class log_t;

class held_records_t {
public:
    // More than a connection's set-up writes; past it a record is left out and counted.
    static constexpr size_t kMaxHeldBytes = 65536;

    // Holds the records of `log`, the process log by default.
    held_records_t();
    explicit held_records_t(boost::shared_ptr<log_t> log);
    held_records_t(const held_records_t&) = delete;
    held_records_t& operator=(const held_records_t&) = delete;

    // Writes the held records into the log in their order; from then on nothing is held.
    void release() noexcept;
    // Drops the held records; from then on nothing is held.
    void discard() noexcept;
    // Neither released nor discarded yet.
    bool is_holding() const;
    // The records held so far, and those left out past kMaxHeldBytes.
    size_t records() const;
    size_t left_out() const;

    // For the log object, under its mutex: keeps `record` of `log` (laid out already) when this
    // holds its records; false when it does not (another log, or released or discarded: the log
    // writes it itself). `write_out`: the record is a warning or an error.
    bool hold(const log_t& log, std::string& record, bool write_out);
    // For the log object, under its mutex: ends the holding and hands over what was held.
    void take(std::string& text, bool& write_out);

private:
    const boost::shared_ptr<log_t> log_;
    mutable std::mutex mutex_;
    bool holding_ = true;     // guarded by mutex_
    bool write_out_ = false;  // guarded by mutex_: a warning or an error is held
    std::string text_;        // guarded by mutex_
    size_t records_ = 0;      // guarded by mutex_
    size_t left_out_ = 0;     // guarded by mutex_
};

// For its lifetime, the calling thread's records of the held object's log go to it. An empty
// pointer holds nothing. Not copyable; must end on the thread that made it.
class hold_records_scope_t {
public:
    explicit hold_records_scope_t(boost::shared_ptr<held_records_t> held);
    ~hold_records_scope_t();
    hold_records_scope_t(const hold_records_scope_t&) = delete;
    hold_records_scope_t& operator=(const hold_records_scope_t&) = delete;

    // The holder of the calling thread's records, or null.
    static held_records_t* current() noexcept;

private:
    const boost::shared_ptr<held_records_t> held_;
    held_records_t* const previous_;
};

}  // namespace logging
