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
// session type has not come and no byte of it is waiting to be read (a real client sends it as
// soon as it has connected; its bytes count once they have arrived, read or not):
// - no source address holds more than its share of idle connections: a new connection from an
//   address that holds its share of them displaces that address's oldest idle connection, so an
//   idle flood only ever competes with itself, and a client from the flooding address, which is
//   never idle for long, is never the oldest;
// - an address that holds its share of connections on their way through the set-up (a burst of
//   real clients) is let in up to the bound; at the bound its new connection is closed at once,
//   as it may not displace the other addresses' connections;
// - at the bound, a new connection from any other address displaces the oldest idle connection
//   of all, else the oldest: those that hold a slot longest without doing anything go first;
// - otherwise the connection is taken on.
// A bound of 0 or less switches both rules off; a share of 0 or less, or above the bound, is the
// bound.
#pragma once

#include <cstddef>
#include <vector>

#include "rpc/session_start.h"

namespace kavorrpc {

// One connection that has not started its session, as the rule sees it.
struct pending_start_t {
    bool same_source = false;  // from the new connection's source address
    bool idle = false;         // its peer has sent nothing yet
};

struct admission_t {
    enum verdict_t { kAccept, kDisplace, kRefuse };

    verdict_t verdict = kAccept;
    size_t victim = 0;   // kDisplace: the index in `pending` of the connection to close
    size_t holding = 0;  // the unstarted connections that made the rule act (the address's or all)
};

// The verdict on a new connection; `pending` holds the unstarted connections oldest first.
admission_t admit_connection(const std::vector<pending_start_t>& pending,
                             const session_start_limits_t& limits);

}  // namespace kavorrpc
