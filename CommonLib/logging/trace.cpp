/*
 * Both trace classes end once: the first of close, ok, ok_with or failed sets ended_, and the
 * destructor calls failed, so a scope left without an ending is reported as a failure. Each trace
 * also holds the thread state it pushed its text on, and its destructor pops that entry. Only
 * trace_t moves the section's indentation, up in begin and down in end.
 */
#include "CommonLib/logging/trace.h"

#include <exception>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/logging/thread_states_collection.h"

namespace logging {
namespace {

// Pushes `text` on the calling thread's state; the state, or an empty pointer when the thread
// is not registered or the entry could not be recorded.
boost::shared_ptr<monitoring::CThreadState> record_operation(const std::string& text) noexcept {
    try {
        boost::shared_ptr<monitoring::CThreadState> state =
            monitoring::CThreadStatesCollection::Instance()->GetCurrentThreadState();
        // An unregistered thread yields an empty state, which tells the caller to skip the
        // matching pop.
        if (state) {
            state->PushFunction(text);
        }
        return state;
    } catch (const std::exception&) {
        // Without an entry there is nothing to pop later.
        return boost::shared_ptr<monitoring::CThreadState>();
    }
}

// `text` + `suffix` through `write`, dropped when it cannot be built.
template <typename Write>
void write_with_suffix(Write write, const std::string& text, const char* suffix) noexcept {
    // The concatenation may throw, and an exception leaving this noexcept function would terminate
    // the process.
    try {
        write(text + suffix);
    } catch (const std::exception&) {
        // Dropped.
    }
}

}  // namespace

trace_t::trace_t(ILogSection& section, const std::string& text) : trace_t(false, section, text) {}

trace_t::trace_t(bool quiet, ILogSection& section, const std::string& text)
    : quiet_(quiet), section_(section), text_(text) {
    begin();
}

void trace_t::begin() noexcept {
    if (!quiet_) {
        section_.verbose(text_);
    }
    // Done for a quiet trace too, because end() decrements without looking at quiet_.
    increment_indentation(section_.indent_storage());
    state_ = record_operation(text_);
}

trace_t::~trace_t() {
    // The entry stays on the thread state after ok() or close(); it is popped only here.
    if (state_) {
        state_->PopFunction();
    }
    failed();
}

bool trace_t::end() noexcept {
    if (ended_) {
        return false;
    }
    ended_ = true;
    decrement_indentation(section_.indent_storage());
    return true;
}

void trace_t::close() noexcept {
    end();
}

void trace_t::ok() noexcept {
    // end() must come first in the condition: with quiet_ tested first, a quiet trace would never
    // be ended or unindented here.
    if (end() && !quiet_) {
        write_with_suffix([this](const std::string& line) { section_.verbose(line); }, text_, " ok.");
    }
}

void trace_t::ok_with(const std::string& text) noexcept {
    if (end() && !quiet_) {
        section_.verbose(text);
    }
}

void trace_t::failed() noexcept {
    if (end() && !quiet_) {
        write_with_suffix([this](const std::string& line) { section_.message(line); }, text_, " Failed.");
    }
}

trace_fail_t::trace_fail_t(ILogSection& section, std::string text)
    : section_(section), text_(std::move(text)) {
    state_ = record_operation(text_);
}

trace_fail_t::trace_fail_t(ILogSection& section) : section_(section) {}

trace_fail_t::~trace_fail_t() {
    if (state_) {
        state_->PopFunction();
    }
    failed();
}

// Popping before pushing keeps at most one entry per trace, matching the destructor's single pop.
// ended_ is not cleared, so an ended trace stays ended.
void trace_fail_t::set_text(std::string text) noexcept {
    if (state_) {
        state_->PopFunction();
        state_.reset();
    }
    text_ = std::move(text);
    state_ = record_operation(text_);
}

void trace_fail_t::close() noexcept {
    ended_ = true;
}

void trace_fail_t::ok() noexcept {
    close();
}

void trace_fail_t::ok_with(const std::string& text) noexcept {
    if (!ended_) {
        ended_ = true;
        section_.verbose(text);
    }
}

void trace_fail_t::failed() noexcept {
    if (!ended_) {
        ended_ = true;
        write_with_suffix([this](const std::string& line) { section_.message(line); }, text_, " Failed.");
    }
}

boost::shared_ptr<i_trace_t> make_trace(bool fail_only, ILogSection& section, const std::string& text) {
    if (fail_only) {
        return boost::make_shared<trace_fail_t>(section, text);
    }
    return boost::make_shared<trace_t>(section, text);
}

}  // namespace logging
