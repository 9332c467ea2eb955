// Scoped traces: logging::trace_t brackets one operation in the log. It writes the operation's
// text when the scope opens (verbose), indents every info and verbose line the same thread
// writes through the section's log inside the scope by one level, and ends with the text and
// " ok." (verbose) or, when the scope is left without success, " Failed." (info):
//
//   {
//       logging::trace_t trace(logging::general_section(), "Mount dataset pool/a.");
//       mount();            // "  Mounting ..." lines, one level deeper
//       trace.ok();         // "Mount dataset pool/a. ok."
//   }                       // or, when mount() throws: "Mount dataset pool/a. Failed."
//
// logging::trace_fail_t writes nothing unless the operation fails. Both record the operation
// on the calling thread's state in the thread-state monitor (thread_states_collection.h)
// while they are open, when the thread is registered there.
//
// A trace belongs to the thread that made it; the section must outlive it. Ending and
// destroying a trace never throw.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/thread_state.h"

namespace logging {

class i_trace_t {
public:
    virtual ~i_trace_t() = default;
    // Ends without a line.
    virtual void close() noexcept = 0;
    // Ends with the success line (trace_t) or silently (trace_fail_t).
    virtual void ok() noexcept = 0;
    // Ends with "<text> Failed." at info level.
    virtual void failed() noexcept = 0;
};

class trace_t : public i_trace_t {
public:
    // Writes `text` (verbose, at the thread's depth before the trace), then indents.
    trace_t(ILogSection& section, const std::string& text);
    // A quiet trace indents and records the operation but writes no line.
    trace_t(bool quiet, ILogSection& section, const std::string& text);
    // Pops the operation from the thread state, then failed() unless ended.
    ~trace_t() override;
    trace_t(const trace_t&) = delete;
    trace_t& operator=(const trace_t&) = delete;

    // The first of these ends the trace (the depth drops back first, so the end line stands
    // where the start line stood); later calls do nothing.
    void close() noexcept override;
    // "<text> ok." at verbose level.
    void ok() noexcept override;
    // `text` at verbose level.
    void ok_with(const std::string& text) noexcept;
    // "<text> Failed." at info level.
    void failed() noexcept override;

private:
    void begin() noexcept;
    // Returns false when the trace had ended already.
    bool end() noexcept;

    const bool quiet_;
    bool ended_ = false;
    ILogSection& section_;
    const std::string text_;
    boost::shared_ptr<monitoring::CThreadState> state_;
};

class trace_fail_t : public i_trace_t {
public:
    // Records the operation in the thread state; writes nothing, leaves the depth alone.
    trace_fail_t(ILogSection& section, std::string text);
    // Records nothing until set_text.
    explicit trace_fail_t(ILogSection& section);
    // Pops the operation from the thread state, then failed() unless ended.
    ~trace_fail_t() override;
    trace_fail_t(const trace_fail_t&) = delete;
    trace_fail_t& operator=(const trace_fail_t&) = delete;

    // Ends without a line; ok() is the same: this trace never writes a success line.
    void close() noexcept override;
    void ok() noexcept override;
    // `text` at verbose level.
    void ok_with(const std::string& text) noexcept;
    // "<text> Failed." at info level, at the thread's current depth.
    void failed() noexcept override;

    // Takes the operation's text and records it in the thread state (replacing the entry this
    // trace recorded before, if any).
    void set_text(std::string text) noexcept;

private:
    ILogSection& section_;
    bool ended_ = false;
    std::string text_;
    boost::shared_ptr<monitoring::CThreadState> state_;
};

// A trace_fail_t when `fail_only`, otherwise a trace_t that is not quiet.
boost::shared_ptr<i_trace_t> make_trace(bool fail_only, ILogSection& section, const std::string& text);

}  // namespace logging
