#include "mtl/utility/frame_budget.h"

#include <boost/make_shared.hpp>

namespace mtl {
namespace utility {

frame_budget_t::frame_budget_t(uint64_t limit) : limit_(limit) {}

const boost::shared_ptr<frame_budget_t>& frame_budget_t::process() {
    static const boost::shared_ptr<frame_budget_t>* const budget =
        new boost::shared_ptr<frame_budget_t>(boost::make_shared<frame_budget_t>());
    return *budget;
}

void frame_budget_t::set_limit(uint64_t limit) {
    std::lock_guard<std::mutex> lock(mutex_);
    limit_ = limit;
}

uint64_t frame_budget_t::limit() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return limit_;
}

uint64_t frame_budget_t::in_use() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return in_use_;
}

bool frame_budget_t::try_reserve(uint64_t bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (bytes > limit_ || in_use_ > limit_ - bytes) {
            return false;
        }
        in_use_ += bytes;
    }
    changed_.notify_all();
    return true;
}

void frame_budget_t::release(uint64_t bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        in_use_ -= bytes < in_use_ ? bytes : in_use_;
    }
    changed_.notify_all();
}

bool frame_budget_t::wait_in_use(uint64_t bytes, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return in_use_ >= bytes; });
}

frame_refused_exc_t::frame_refused_exc_t(uint64_t length, uint64_t limit, uint64_t in_use)
    : exc::runtime_exc_t(
          "The command frame of %1 bytes is refused: the command frames being read may take %2 bytes "
          "together, and %3 are taken.",
          length, limit, in_use) {}

}  // namespace utility
}  // namespace mtl
