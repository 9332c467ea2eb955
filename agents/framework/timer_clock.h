// timer_clock_t: the clock by which the idle timer and the forced-termination guard measure
// their periods, with the wait on a condition variable that belongs to it. The system runs on
// the monotonic clock (changes of the wall clock neither shorten nor lengthen a period);
// tests give a manual clock so that a 180-second time-out passes without waiting for it:
//
//   std::unique_lock<std::mutex> lock(mutex);
//   const auto deadline = clock->now() + std::chrono::seconds(30);
//   while (!done && clock->now() < deadline) clock->wait_until(lock, condition, deadline);
//
// Thread-safe; shared by the objects that use it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "agents/framework/agent_profile.h"

namespace KAVOR_AGENT_NAMESPACE {

class timer_clock_t {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~timer_clock_t() = default;

    virtual time_point now() const = 0;
    // Blocks on `condition` with `lock` held on entry and again on return, until the
    // condition is notified or the clock has reached `deadline`; may return early, so callers
    // test their state and the clock again.
    virtual void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                            time_point deadline) = 0;
};

// The process's monotonic clock (std::chrono::steady_clock, CLOCK_MONOTONIC).
std::shared_ptr<timer_clock_t> monotonic_clock();

// `seconds` as a duration, bounded so that adding it to a time point of the clock cannot
// overflow (a time-out of a hundred years is as good as none).
std::chrono::steady_clock::duration bounded_seconds(uint64_t seconds);

}  // namespace KAVOR_AGENT_NAMESPACE
