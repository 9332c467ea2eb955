#include "rpc/descriptor_budget.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>

namespace kavorrpc {

descriptor_budget_t::descriptor_budget_t(int32_t reserve) : setting_(reserve) {}

bool descriptor_budget_t::allows(size_t more) {
    if (setting_ <= 0) {
        return true;
    }
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return true;
    }
    const size_t was = limit_;
    limit_ = static_cast<size_t>(limit.rlim_cur);
    reserve_ = std::min(static_cast<size_t>(setting_), limit_ / 4);
    // Within twice the reserve the count is taken more often: what the rest of the process opened
    // since the last one is not in the estimate.
    const auto since = clock_t::now() - counted_at_;
    const bool near = open() + more + 2 * reserve_ > limit_;
    if (limit_ != was || since >= std::chrono::milliseconds(near ? kNearRecountMs : kRecountMs)) {
        count();
    }
    return open() + more + reserve_ <= limit_;
}

size_t descriptor_budget_t::open() const {
    const int64_t open = static_cast<int64_t>(counted_) + delta_;
    return open < 0 ? 0 : static_cast<size_t>(open);
}

void descriptor_budget_t::count() {
    DIR* const folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) {
        // No descriptor left to read them with: the process is at its limit.
        counted_ = limit_;
    } else {
        size_t open = 0;
        while (const dirent* entry = ::readdir(folder)) {
            open += entry->d_name[0] != '.' ? 1 : 0;
        }
        ::closedir(folder);
        counted_ = open > 0 ? open - 1 : 0;  // not the one that read them
    }
    delta_ = 0;
    counted_at_ = clock_t::now();
}

}  // namespace kavorrpc
