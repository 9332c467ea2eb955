/*
 * Settles the race between a connection's first command and its deadline with one compare-and-swap
 * out of kStarting, and routes the free functions to the start installed by the calling thread's
 * innermost scope.
 */
#include "rpc/session_start.h"

namespace kavorrpc {

namespace {

thread_local session_start_t* current_start = nullptr;

}  // namespace

// A timeout of 0 or less leaves the deadline equal to the accept time, so has_deadline() must be
// asked before the deadline is compared with the clock.
session_start_t::session_start_t(int32_t timeout_ms)
    : timeout_ms_(timeout_ms),
      accepted_(clock_t::now()),
      deadline_(accepted_ + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0)),
      step_("session type"),
      progress_(accepted_.time_since_epoch().count()) {}

bool session_start_t::end() {
    int expected = kStarting;
    if (state_.compare_exchange_strong(expected, kStarted)) {
        if (on_started_) {
            on_started_();
        }
        return true;
    }
    // The failed exchange has loaded the actual state into expected: a repeated end() returns true
    // without a second callback, an expired start returns false.
    return expected == kStarted;
}

bool session_start_t::expire() {
    int expected = kStarting;
    return state_.compare_exchange_strong(expected, kExpired);
}

session_start_t::scope_t::scope_t(session_start_t& start) : previous_(current_start) {
    current_start = &start;
}

session_start_t::scope_t::~scope_t() {
    current_start = previous_;
}

void note_session_start_step(const char* step) {
    if (current_start != nullptr) {
        current_start->step(step);
    }
}

void defer_session_start() {
    if (current_start != nullptr) {
        current_start->defer();
    }
}

void session_started() {
    if (current_start != nullptr) {
        current_start->end();
    }
}

}  // namespace kavorrpc
