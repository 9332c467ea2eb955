// kavorrpc::admit_connection: who makes room when the kRPC server takes a new connection while
// many have not started their session. A flood of connections that connect and send nothing must
// not lock the clients out that start within milliseconds, and whoever holds the slots must not
// keep them; the rule is pure, so it is tested without sockets:
//
//   std::vector<kavorrpc::pending_start_t> pending = ...;   // unstarted connections, oldest first
//   const kavorrpc::admission_t admission = kavorrpc::admit_connection(pending, limits);
//   if (admission.verdict == kavorrpc::admission_t::kDisplace) cut(pending[admission.victim]);
//
// The rule, with the limits of session_start.h (MaxPendingSessionCount, 256, and
// MaxPendingSessionCountPerAddress, 32, in "KavorTpxConfig"). A connection is idle while its
// session type has not come and no byte of it is waiting to be read (its bytes count once they
// have arrived, read or not), and lingering once it has been idle for kLingeringAfterMs since the
// server took it on: a real client sends as soon as it has connected, but a burst of them can all
// connect before the first one's thread has been scheduled to send.
// - no source address holds more than its share of lingering connections: a new connection from
//   an address that holds its share of them displaces that address's oldest lingering one, and
//   the server closes each address's oldest lingering connections beyond its share
//   (lingering_beyond_share), so an idle flood only ever competes with itself;
// - below the bound every other connection is taken on: a burst of real clients from one address
//   is let in whole, even when all of them connect before the first one sends;
// - at the bound, the oldest idle connection of the address that holds the most idle ones goes
//   (of two that hold as many, the one whose oldest idle connection is older): a flood pays for
//   its own new connections and for those of any client, from another address or from its own,
//   and a burst of real clients beside a flood takes the flood's slots;
// - at the bound with no idle connection, a new connection from an address that holds its share
//   of the unstarted connections is closed at once (a burst of real clients may not displace the
//   other addresses'), and one from any other address displaces the oldest connection of all.
// The one displaced is always the oldest of its kind, so a client that has just connected is not
// while its address's or the flood's older idle connections are there: it has until those are
// gone to send its first byte. A bound of 0 or less switches all rules off; a share of 0 or
// less, or above the bound, is the bound.
#pragma once

#include <cstddef>
#include <vector>

#include "rpc/session_start.h"

namespace kavorrpc {

// How long a connection that has sent nothing since the server took it on is not yet lingering.
constexpr int kLingeringAfterMs = 1000;

// One connection that has not started its session, as the rule sees it.
struct pending_start_t {
    size_t source = 0;       // its source address as a number: one number, one address
    bool idle = false;       // its peer has sent nothing yet
    bool lingering = false;  // idle, and taken on kLingeringAfterMs ago or more
};

struct admission_t {
    enum verdict_t { kAccept, kDisplace, kRefuse };

    verdict_t verdict = kAccept;
    size_t victim = 0;   // kDisplace: the index in `pending` of the connection to close
    size_t holding = 0;  // the unstarted connections that made the rule act (the address's
                         // lingering ones, or all)
};

// The verdict on a new connection from `source`; `pending` holds the unstarted connections
// oldest first.
admission_t admit_connection(const std::vector<pending_start_t>& pending, size_t source,
                             const session_start_limits_t& limits);

// The connections to close so that no address holds more than its share of lingering ones, each
// address's oldest lingering ones beyond its share: a kDisplace each, with its index in `pending`
// (oldest first; ascending) and its address's lingering connections as `holding`.
std::vector<admission_t> lingering_beyond_share(const std::vector<pending_start_t>& pending,
                                                const session_start_limits_t& limits);

// How many of the unstarted connections one address may hold (lingering, or at the bound): the
// share of the limits, or the bound when the share is 0 or less or above it; 0 without a bound.
size_t address_share(const session_start_limits_t& limits);

}  // namespace kavorrpc
