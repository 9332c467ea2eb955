#include "rpc/session_admission.h"

#include <algorithm>
#include <map>
#include <optional>

namespace kavorrpc {

namespace {

// Whether connection `a` goes before `b`: the quieter, or the older of two as quiet.
bool quieter(const std::vector<pending_start_t>& pending, size_t a, size_t b) {
    return pending[a].quiet_ms > pending[b].quiet_ms || (pending[a].quiet_ms == pending[b].quiet_ms && a < b);
}

// The quietest connection for which `eligible` holds; none when there is none.
template <typename Eligible>
std::optional<size_t> quietest(const std::vector<pending_start_t>& pending, Eligible eligible) {
    std::optional<size_t> found;
    for (size_t i = 0; i < pending.size(); ++i) {
        if (eligible(pending[i]) && (!found || quieter(pending, i, *found))) {
            found = i;
        }
    }
    return found;
}

// The quietest candidate of the address that holds the most candidates (of two that hold as many,
// the one whose quietest is quieter); none when there is no candidate.
template <typename Candidate>
std::optional<size_t> quietest_of_the_heaviest(const std::vector<pending_start_t>& pending,
                                               Candidate candidate) {
    struct holder_t {
        size_t count = 0;
        size_t quietest = 0;
    };
    std::map<size_t, holder_t> holders;  // per source
    for (size_t i = 0; i < pending.size(); ++i) {
        if (!candidate(pending[i])) {
            continue;
        }
        holder_t& holder = holders[pending[i].source];
        if (holder.count++ == 0 || quieter(pending, i, holder.quietest)) {
            holder.quietest = i;
        }
    }
    const holder_t* heaviest = nullptr;
    for (const auto& entry : holders) {
        const holder_t& holder = entry.second;
        if (heaviest == nullptr || holder.count > heaviest->count ||
            (holder.count == heaviest->count && quieter(pending, holder.quietest, heaviest->quietest))) {
            heaviest = &holder;
        }
    }
    if (heaviest == nullptr) {
        return std::nullopt;
    }
    return heaviest->quietest;
}

}  // namespace

admission_t admit_connection(const std::vector<pending_start_t>& pending, size_t source,
                             const session_start_limits_t& limits, bool sent, int64_t waited_ms) {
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
        admission.victim =
            *quietest(pending, [&](const pending_start_t& p) { return p.source == source && p.lingering; });
        admission.holding = lingering_from_source;
        return admission;
    }
    if (pending.size() < bound) {
        return admission;
    }
    admission.holding = pending.size();
    admission.verdict = admission_t::kDisplace;
    if (sent) {
        // Whatever it sent, a connection quiet for a fair moment makes room for one that sends.
        if (const auto victim = quietest_of_the_heaviest(
                pending, [](const pending_start_t& p) { return p.quiet_ms >= kFairMomentMs; })) {
            admission.victim = *victim;
        } else {
            admission.verdict = admission_t::kWait;
        }
        return admission;
    }
    // Nor does one that has sent nothing make room before the other has had its fair moment: both
    // may have their bytes on the way.
    const auto had_moment = [](const pending_start_t& p) { return p.quiet_ms >= kFairMomentMs; };
    if (const auto victim = quietest_of_the_heaviest(
            pending, [&](const pending_start_t& p) { return (p.lingering || p.idle) && had_moment(p); })) {
        admission.victim = *victim;
    } else if (from_source >= share) {
        // Not before it has had its moment to send either.
        admission.verdict = waited_ms >= kFairMomentMs ? admission_t::kRefuse : admission_t::kWait;
    } else if (const auto victim = quietest(pending, had_moment)) {
        admission.victim = *victim;
    } else {
        admission.verdict = admission_t::kWait;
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
    std::map<size_t, std::vector<size_t>> lingering;  // per source, its lingering ones
    for (size_t i = 0; i < pending.size(); ++i) {
        if (pending[i].lingering) {
            lingering[pending[i].source].push_back(i);
        }
    }
    // Each address's quietest ones go, as many as it holds beyond its share.
    for (auto& entry : lingering) {
        std::vector<size_t>& held = entry.second;
        if (held.size() <= share) {
            continue;
        }
        std::sort(held.begin(), held.end(), [&](size_t a, size_t b) { return quieter(pending, a, b); });
        for (size_t k = 0; k < held.size() - share; ++k) {
            beyond.push_back(admission_t{admission_t::kDisplace, held[k], held.size()});
        }
    }
    std::sort(beyond.begin(), beyond.end(),
              [](const admission_t& a, const admission_t& b) { return a.victim < b.victim; });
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
