#include "rpc/session_admission.h"

#include <algorithm>
#include <map>
#include <optional>

namespace kavorrpc {

namespace {

// The oldest connection from `source` that is lingering; none when there is none.
std::optional<size_t> oldest_lingering(const std::vector<pending_start_t>& pending, size_t source) {
    for (size_t i = 0; i < pending.size(); ++i) {
        if (pending[i].source == source && pending[i].lingering) {
            return i;
        }
    }
    return std::nullopt;
}

// The oldest idle connection of the address that holds the most idle ones (of two that hold as
// many, the one whose oldest idle connection is older); none when no connection is idle.
std::optional<size_t> oldest_idle_of_the_heaviest(const std::vector<pending_start_t>& pending) {
    struct holder_t {
        size_t idle = 0;
        size_t oldest = 0;
    };
    std::map<size_t, holder_t> holders;
    std::optional<size_t> heaviest;  // its source
    for (size_t i = 0; i < pending.size(); ++i) {
        if (!pending[i].idle) {
            continue;
        }
        holder_t& holder = holders[pending[i].source];
        if (holder.idle++ == 0) {
            holder.oldest = i;
        }
        if (!heaviest) {
            heaviest = pending[i].source;
            continue;
        }
        const holder_t& best = holders[*heaviest];
        if (holder.idle > best.idle || (holder.idle == best.idle && holder.oldest < best.oldest)) {
            heaviest = pending[i].source;
        }
    }
    if (!heaviest) {
        return std::nullopt;
    }
    return holders[*heaviest].oldest;
}

}  // namespace

admission_t admit_connection(const std::vector<pending_start_t>& pending, size_t source,
                             const session_start_limits_t& limits) {
    admission_t admission;
    if (limits.max_pending <= 0) {
        return admission;
    }
    const size_t bound = static_cast<size_t>(limits.max_pending);
    const size_t share = address_share(limits);
    size_t from_source = 0;
    size_t lingering_from_source = 0;
    for (const pending_start_t& start : pending) {
        from_source += start.source == source ? 1 : 0;
        lingering_from_source += start.source == source && start.lingering ? 1 : 0;
    }
    if (lingering_from_source >= share) {
        admission.verdict = admission_t::kDisplace;
        admission.victim = *oldest_lingering(pending, source);
        admission.holding = lingering_from_source;
        return admission;
    }
    if (pending.size() < bound) {
        return admission;
    }
    admission.holding = pending.size();
    if (const auto victim = oldest_idle_of_the_heaviest(pending)) {
        admission.verdict = admission_t::kDisplace;
        admission.victim = *victim;
    } else if (from_source >= share) {
        admission.verdict = admission_t::kRefuse;
    } else {
        admission.verdict = admission_t::kDisplace;
        admission.victim = 0;
    }
    return admission;
}

std::vector<admission_t> lingering_beyond_share(const std::vector<pending_start_t>& pending,
                                                const session_start_limits_t& limits) {
    std::vector<admission_t> beyond;
    if (limits.max_pending <= 0) {
        return beyond;
    }
    const size_t share = address_share(limits);
    std::map<size_t, size_t> lingering;  // per source
    for (const pending_start_t& start : pending) {
        lingering[start.source] += start.lingering ? 1 : 0;
    }
    // Each address's oldest ones go first, as many as it holds beyond its share.
    std::map<size_t, size_t> closed;  // per source
    for (size_t i = 0; i < pending.size(); ++i) {
        const size_t holding = lingering[pending[i].source];
        size_t& gone = closed[pending[i].source];
        if (pending[i].lingering && holding - gone > share) {
            beyond.push_back(admission_t{admission_t::kDisplace, i, holding});
            ++gone;
        }
    }
    return beyond;
}

size_t address_share(const session_start_limits_t& limits) {
    if (limits.max_pending <= 0) {
        return 0;
    }
    const size_t bound = static_cast<size_t>(limits.max_pending);
    return limits.max_pending_per_source > 0
               ? std::min(bound, static_cast<size_t>(limits.max_pending_per_source))
               : bound;
}

}  // namespace kavorrpc
