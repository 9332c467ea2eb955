#include "rpc/session_admission.h"

#include <algorithm>
#include <optional>

namespace kavorrpc {

namespace {

// The oldest connection that `in` admits, the idle ones first; none when `in` admits none, or
// when `idle_only` and none of them is idle.
template <typename In>
std::optional<size_t> oldest(const std::vector<pending_start_t>& pending, In in, bool idle_only) {
    std::optional<size_t> first;
    for (size_t i = 0; i < pending.size(); ++i) {
        if (!in(pending[i])) {
            continue;
        }
        if (pending[i].idle) {
            return i;
        }
        if (!first) {
            first = i;
        }
    }
    return idle_only ? std::nullopt : first;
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
    for (const pending_start_t& start : pending) {
        from_source += start.same_source ? 1 : 0;
    }
    if (from_source >= share) {
        const auto victim = oldest(
            pending, [](const pending_start_t& start) { return start.same_source; }, true);
        if (victim) {
            admission.verdict = admission_t::kDisplace;
            admission.victim = *victim;
            admission.holding = from_source;
            return admission;
        }
        // All of them are on their way: a burst of real clients from one address is let in up
        // to the bound, but at the bound this address may not displace the others'.
        if (pending.size() >= bound) {
            admission.verdict = admission_t::kRefuse;
            admission.holding = pending.size();
        }
        return admission;
    }
    if (pending.size() >= bound) {
        admission.holding = pending.size();
        admission.verdict = admission_t::kDisplace;
        admission.victim = *oldest(
            pending, [](const pending_start_t&) { return true; }, false);
    }
    return admission;
}

}  // namespace kavorrpc
