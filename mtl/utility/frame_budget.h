// mtl::utility::frame_budget_t: the memory that the command frames being read and parsed by all
// sessions of the command server may take together. A session's frame stream reserves each
// frame's room before it takes it, as the frame's bytes arrive, and gives the reservation back
// once the session has answered the command (or ends); a frame that does not fit is refused (the
// stream skips the rest of its bytes and raises frame_refused_exc_t, which the dispatcher answers
// as a failed command), so one session's large frames cannot take the memory the others need,
// and a frame announced but sent slowly holds little more than what came. A frame costs about twice its
// length while it is read and parsed, so the process holds about twice the limit at most.
//
//   frame_budget_t::process()->set_limit(1024ull << 20);        // the service's setting
//   if (!budget->try_reserve(length)) { ...refuse... }  ... budget->release(length);
//
// Thread-safe. The process-wide budget lives until the process ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/runtime_exc.h"

namespace mtl {
namespace utility {

class frame_budget_t {
public:
    // 1 GiB: one frame as large as the protocol allows fits when it is alone.
    static constexpr uint64_t kDefaultLimit = 1024ull << 20;

    explicit frame_budget_t(uint64_t limit = kDefaultLimit);

    // The budget of the sessions of this process's command server.
    static const boost::shared_ptr<frame_budget_t>& process();

    void set_limit(uint64_t limit);
    uint64_t limit() const;
    // Bytes reserved now.
    uint64_t in_use() const;

    // Reserves `bytes` when they fit beside what is reserved; false (nothing reserved) when not.
    bool try_reserve(uint64_t bytes);
    void release(uint64_t bytes);

    // Waits until at least `bytes` are reserved; false when `timeout` passed first (for tests
    // that must know a session holds its frame).
    bool wait_in_use(uint64_t bytes, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    uint64_t limit_;       // guarded by mutex_
    uint64_t in_use_ = 0;  // guarded by mutex_
};

// A frame the budget could not take: its bytes were skipped, the stream is in step.
class frame_refused_exc_t : public exc::runtime_exc_t {
public:
    // "The command frame of %1 bytes is refused: the command frames being read may take %2
    // bytes together, and %3 are taken."
    frame_refused_exc_t(uint64_t length, uint64_t limit, uint64_t in_use);
};

}  // namespace utility
}  // namespace mtl
