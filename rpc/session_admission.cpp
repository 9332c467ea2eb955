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
    for (const pending_start_t& start : pending) {
        from_source += start.same_source ? 1 : 0;
    }
    const auto same_source = [](const pending_start_t& start) { return start.same_source; };
    const auto idle = [](const pending_start_t& start) { return start.idle; };
    if (from_source >= share) {
        if (const auto victim = oldest(pending, same_source, idle)) {
            admission.verdict = admission_t::kDisplace;
            admission.victim = *victim;
            admission.holding = from_source;
            return admission;
        }
        // None of them idle (a burst of real clients): let in up to the bound, but at the bound
        // this address may not displace the others'.
        if (pending.size() >= bound) {
            admission.verdict = admission_t::kRefuse;
            admission.holding = pending.size();
        }
        return admission;
    }
    if (pending.size() >= bound) {
        auto victim = oldest(pending, any, idle);
        admission.holding = pending.size();
        admission.verdict = admission_t::kDisplace;
        admission.victim = victim ? *victim : 0;
    }
    return admission;
}

}  // namespace kavorrpc
