/*
 * Limits how many connections may log before their session starts, and sums up the rest in one
 * warning. admit() hands out either nothing or a holder of records, ended() drops a holder's
 * records and counts the connection, and report() empties those counts into the warning. The three
 * share their state under one mutex, which is released before a holder is made or the warning
 * written.
 */
#include "rpc/unstarted_log.h"

#include <algorithm>

#include <boost/make_shared.hpp>

#include "CommonLib/logging/held_records.h"
#include "network/net_section.h"

namespace kavorrpc {

// next_report_ starts at the construction time, so the first counted connection can be reported
// without a wait.
unstarted_log_t::unstarted_log_t(now_t now)
    : now_(std::move(now)), refilled_(now_()), next_report_(refilled_) {}

boost::shared_ptr<logging::held_records_t> unstarted_log_t::admit() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const clock_t::time_point now = now_();
        const double refill = std::chrono::duration<double, std::milli>(now - refilled_).count() / kRefillMs;
        // Fractions add up: 250 ms give a quarter of a token. A long quiet spell refills no
        // further than kBurst.
        tokens_ = std::min(static_cast<double>(kBurst), tokens_ + std::max(refill, 0.0));
        refilled_ = now;
        if (tokens_ >= 1) {
            tokens_ -= 1;
            return boost::shared_ptr<logging::held_records_t>();
        }
    }
    return boost::make_shared<logging::held_records_t>();
}

void unstarted_log_t::ended(logging::held_records_t& held, const std::string& peer, end_t end) {
    // A holder that was released has its lines in the log already, so it is not counted.
    if (!held.is_holding()) {
        return;
    }
    held.discard();
    std::lock_guard<std::mutex> lock(mutex_);
    ++ended_[static_cast<size_t>(end)];
    last_peer_ = peer;
}

void unstarted_log_t::report() {
    size_t counts[5] = {0, 0, 0, 0, 0};
    std::string last;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const clock_t::time_point now = now_();
        size_t all = 0;
        for (const size_t count : ended_) {
            all += count;
        }
        // Too early, the counts stay and go into a later warning.
        if (all == 0 || now < next_report_) {
            return;
        }
        std::copy(std::begin(ended_), std::end(ended_), std::begin(counts));
        std::fill(std::begin(ended_), std::end(ended_), 0);
        last.swap(last_peer_);
        next_report_ = now + std::chrono::milliseconds(kReportMs);
    }
    size_t all = 0;
    for (const size_t count : counts) {
        all += count;
    }
    io::net::net_section().warning(
        "The lines of %1 connections that ended before their session started are left out of the log: %2 "
        "were closed to make room, %3 did not start within the time-out, %4 were beyond their address's "
        "share, %5 met the descriptor reserve, %6 ended otherwise (their peer went, or their set-up "
        "failed); the last from '%7'.",
        all, counts[static_cast<size_t>(end_t::kDisplaced)], counts[static_cast<size_t>(end_t::kExpired)],
        counts[static_cast<size_t>(end_t::kBeyondShare)], counts[static_cast<size_t>(end_t::kReserve)],
        counts[static_cast<size_t>(end_t::kOther)], last);
}

}  // namespace kavorrpc
