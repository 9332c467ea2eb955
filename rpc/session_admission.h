// kavorrpc::admit_connection: who makes room when the kRPC server takes a new connection while
// many have not started their session. A flood of connections that connect, or send a little, and
// stall must not lock the clients out that start within milliseconds, and whoever holds the slots
// must not keep them; the rule is pure, so it is tested without sockets:
//
//   std::vector<kavorrpc::pending_start_t> pending = ...;   // unstarted connections, oldest first
//   const kavorrpc::admission_t admission = kavorrpc::admit_connection(pending, source, limits, sent);
//   if (admission.verdict == kavorrpc::admission_t::kDisplace) cut(pending[admission.victim]);
//
// The rule, with the limits of session_start.h (MaxPendingSessionCount, 256, and
// MaxPendingSessionCountPerAddress, 32, in "KavorTpxConfig"). A connection is idle while its peer
// has sent nothing at all (its bytes count once they have arrived, read or not). It is quiet for as
// long as it makes no progress: since the server took it on, or since bytes last came or went or it
// last reached a step of its set-up; it lingers once it has been quiet for kLingeringAfterMs,
// whatever it sent before (the kRPC server counts one that has sent as lingering only while the
// unstarted connections are at the bound, krpc_server.h). A real client sends as soon as it has connected and
// goes through its set-up in milliseconds, but a burst of them can all connect before the first one's thread
// has been scheduled to send.
// - no source address holds more than its share of lingering connections: a new connection from
//   an address that holds its share of them displaces that address's quietest lingering one, and
//   the server closes each address's quietest lingering connections beyond its share
//   (lingering_beyond_share), so a flood that stalls only ever competes with itself;
// - below the bound every other connection is taken on: a burst of real clients from one address
//   is let in whole, even when all of them connect before the first one sends;
// - at the bound, a new connection that has sent bytes already takes the place of a connection
//   that has been quiet for kFairMomentMs, idle or not: the address that holds the most of those
//   gives its quietest one (of two that hold as many, the one whose quietest is quieter). With none
//   of those it waits, accepted and not taken on, until one has had its moment (the server holds it
//   at a descriptor and no thread): it is never closed at once, so a client of the flooding address
//   itself gets in, and stays while it goes on with its set-up and the flood's connections stay
//   quiet. A connection is not displaced before it has had a fair moment to send, so the connections
//   of a flood that send at once do not take the slot of a client accepted a millisecond ago;
// - at the bound, a new connection that has sent nothing takes the place of an idle or a lingering
//   one: the address that holds the most of those gives its quietest one; with none of those, a
//   new connection from an address that holds its share of the unstarted connections is closed
//   (a burst of real clients may not displace the other addresses'), but only once it has had its
//   own fair moment, kFairMomentMs since it was accepted, to send: until then it waits, and once
//   its bytes have come it is one that has sent (above). A client accepted a moment before its
//   bytes came, or whose thread is slow to be scheduled, is judged by what it did, not by how new
//   it is. One from any other address displaces the quietest connection of all. So a flood pays
//   for its own new connections and for those of any client, and a burst of real clients beside a
//   flood takes the flood's slots.
// The one displaced is always the quietest of its kind (the oldest, of those as quiet), so a client
// that has just connected is not while its address's or the flood's quieter connections are there.
// A bound of 0 or less switches all rules off; a share of 0 or less, or above the bound, is the
// bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rpc/session_start.h"

namespace kavorrpc {

// How long a connection that makes no progress is not yet lingering.
constexpr int kLingeringAfterMs = 1000;
// How long a connection that makes no progress keeps its place from a new one that has sent.
constexpr int kFairMomentMs = 250;

// One connection that has not started its session, as the rule sees it.
struct pending_start_t {
    size_t source = 0;       // its source address as a number: one number, one address
    bool idle = false;       // its peer has sent nothing yet
    bool lingering = false;  // quiet for kLingeringAfterMs or more
    int64_t quiet_ms = 0;    // since its last progress (idle: since it was taken on)
};

struct admission_t {
    // kWait: nothing may make room yet, or the new connection has not had its fair moment to send;
    // it stays accepted and is asked again.
    enum verdict_t { kAccept, kDisplace, kRefuse, kWait };

    verdict_t verdict = kAccept;
    size_t victim = 0;   // kDisplace: the index in `pending` of the connection to close
    size_t holding = 0;  // the unstarted connections that made the rule act (the address's
                         // lingering ones, or all)
};

// The verdict on a new connection from `source`, which has `sent` bytes already or not and was
// accepted `waited_ms` ago; `pending` holds the unstarted connections oldest first.
admission_t admit_connection(const std::vector<pending_start_t>& pending, size_t source,
                             const session_start_limits_t& limits, bool sent = false,
                             int64_t waited_ms = kFairMomentMs);

// The connections to close so that no address holds more than its share of lingering ones, each
// address's quietest lingering ones beyond its share: a kDisplace each, with its index in `pending`
// (ascending) and its address's lingering connections as `holding`.
std::vector<admission_t> lingering_beyond_share(const std::vector<pending_start_t>& pending,
                                                const session_start_limits_t& limits);

// How many of the unstarted connections one address may hold (lingering, or at the bound): the
// share of the limits, or the bound when the share is 0 or less or above it; 0 without a bound.
size_t address_share(const session_start_limits_t& limits);

}  // namespace kavorrpc
