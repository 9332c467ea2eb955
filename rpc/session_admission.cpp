#include "rpc/session_admission.h"

#include <algorithm>
#include <optional>

namespace kavorrpc {

namespace {

// The oldest connection that `in` admits and that has `quality`; none when there is none.
template <typename In, typename Quality>
std::optional<size_t> oldest(const std::vector<pending_start_t>& pending, In in, Quality quality) {
    for (size_t i = 0; i < pending.size(); ++i) {
        if (in(pending[i]) && quality(pending[i])) {
            return i;
        }
    }
    return std::nullopt;
}

bool any(const pending_start_t&) {
    return true;
}

}  // namespace

admission_t admit_connection(const std::vector<pending_start_t>& pending,
                             const session_start_limits_t& limits) {
    admission_t admission;
    if (limits.max_pending <= 0) {
        return admission;
    }
    const size_t bound = static_cast<size_t>(limits.max_pending);
    const size_t share = limits.max_pending_per_source > 0
                             ? std::min(bound, static_cast<size_t>(limits.max_pending_per_source))
                             : bound;
    size_t from_source = 0;
    size_t idle_from_source = 0;
    for (const pending_start_t& start : pending) {
        from_source += start.same_source ? 1 : 0;
        idle_from_source += start.same_source && start.idle ? 1 : 0;
    }
    const auto same_source = [](const pending_start_t& start) { return start.same_source; };
    const auto idle = [](const pending_start_t& start) { return start.idle; };
    if (idle_from_source >= share) {
        admission.verdict = admission_t::kDisplace;
        admission.victim = *oldest(pending, same_source, idle);
        admission.holding = idle_from_source;
        return admission;
    }
    if (pending.size() >= bound) {
        admission.holding = pending.size();
        if (from_source >= share) {
            // Its connections are on their way (a burst of real clients): let in up to the
            // bound, but at the bound this address may not displace the others'.
            admission.verdict = admission_t::kRefuse;
            return admission;
        }
        const auto victim = oldest(pending, any, idle);
        admission.verdict = admission_t::kDisplace;
        admission.victim = victim ? *victim : 0;
    }
    return admission;
}

}  // namespace kavorrpc
