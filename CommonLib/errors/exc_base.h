// exc::exc_base_t: the base of the system's exceptions. Not one message but a growing list of
// lines: the innermost failure writes the first, each layer that catches the exception on
// its way up adds one describing what it was doing and rethrows the same object
// (exc::rethrow_with_trace / exc::rethrow_with_message, rethrow.h). A line is a message line
// (for the reader) or a trace line (where the failure passed), shown with the prefix "--tr:"
// in what():
//
//   lines  A (message), B (trace), C (message)
//   what()        "A\n--tr:B\nC"
//   plain_text()  "A\nB\nC"
//
// Beside the lines it carries trace information (trace_info.h) and the id of the thread that
// constructed it. It can be copied to the heap for another thread (clone), raised again as
// its own class (raise), filtered line by line, and written to / read from bytes.
//
// An exception object is not synchronised: it belongs to one thread at a time. To hand it to
// another thread store exc::clone_exception(e) and raise a fresh clone there.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/trace_info.h"

class CBufReader;
namespace cnt {
class CBufWriter;
}  // namespace cnt

namespace exc {

class exc_msg_filter_t;

class exc_base_t : public std::exception {
public:
    struct line_t {
        std::string text;  // may itself hold line breaks; it stays one line
        bool is_trace = false;
    };

    // No lines, empty texts, empty trace info; thread id = the calling thread.
    exc_base_t();
    // One message line holding `message`; thread id = the calling thread.
    explicit exc_base_t(const std::string& message);
    // Lines, texts, trace info and the thread id of the source (not the copying thread's).
    exc_base_t(const exc_base_t& other) = default;
    exc_base_t& operator=(const exc_base_t& other) = default;
    ~exc_base_t() override;

    // The lines joined by "\n", trace lines prefixed "--tr:". Never throws.
    const char* what() const noexcept override;
    // A heap copy of the exception as its own class (classes that do not override this are
    // copied as the nearest base that does).
    virtual boost::shared_ptr<exc_base_t> clone() const;
    // Throws a copy of the exception as its own class; never returns.
    [[noreturn]] virtual void raise() const;
    // Replaces the lines and the trace info with those read from `reader` and rebuilds the
    // texts. Reader failures propagate and leave the exception unchanged.
    virtual void deserialize(CBufReader& reader);
    // Writes the line count, each line's text and trace flag, then the trace info.
    virtual void serialize(cnt::CBufWriter& writer) const;
    // Replaces every line's text by the filter's text for it (trace flags kept) and rebuilds
    // the texts once; the trace info is not filtered. An empty pointer changes nothing.
    virtual void apply_filter(const boost::shared_ptr<exc_msg_filter_t>& filter);

    // The lines joined by "\n" without any prefix.
    const std::string& plain_text() const { return plain_text_; }
    const std::vector<line_t>& lines() const { return lines_; }
    // A copy of the first line's text (the innermost failure), "" when there are no lines.
    std::string first_line() const;

    // Append a message line / a trace line and rebuild the texts. Allocation failures only.
    void add_message(const std::string& text);
    void add_trace(const std::string& text);
    // Appends the trace line "Stack:" and one trace line per frame of the calling thread's
    // stack. Never throws: a failure of the collector keeps the lines appended so far.
    // errno is left as it was.
    void add_stack_trace() noexcept;

    trace_info_t& trace_info() { return trace_info_; }
    const trace_info_t& trace_info() const { return trace_info_; }
    // Adds the event {id, ""} and returns the exception, so a throw site can construct, mark
    // and throw in one expression. Derived classes hide it with one returning their own
    // class, so that `throw X(...).add_event(id)` throws an X.
    exc_base_t& add_event(int id);

    // The pthread_self value of the constructing thread.
    uint64_t thread_id() const { return thread_id_; }

protected:
    // Rebuilds both texts from the lines.
    void rebuild_text();

private:
    std::vector<line_t> lines_;
    std::string what_;
    std::string plain_text_;
    trace_info_t trace_info_;
    uint64_t thread_id_;
};

}  // namespace exc
