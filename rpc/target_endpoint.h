// kavorrpc::STargetEndpoint: where a kRPC client connects: a network endpoint and, for a target
// behind a forwarding server, the target's id. A target with an id is reached through the
// forward prelude: the connection goes to the endpoint, which hands it to the target.
//
//   auto targets = kavorrpc::STargetEndpoint::ParseList("10.0.0.1:6960; [::1]:6960:{a1b2...}");
//   kavorrpc::STargetEndpoint::ListToString(targets);   // "10.0.0.1:6960; [::1]:6960:{a1b2...}"
//   kavorrpc::STargetEndpoint::MoveToFront(targets, reached);   // the target that answered first
//
// Text form: the endpoint's ("host:port", "[v6]:port"), then ":" and the braced lower-case id
// when there is one. Lists read ";"-separated entries with blanks around them; they print joined
// by "; ". A plain value; safe in any thread, one object not synchronised.
#pragma once

#include <string>
#include <vector>

#include "CommonLib/text/guid.h"
#include "network/network_endpoint.h"

namespace kavorrpc {

struct STargetEndpoint {
    using list_t = std::vector<STargetEndpoint>;

    STargetEndpoint() = default;
    explicit STargetEndpoint(io::net::CNetworkEndpoint endpoint);
    STargetEndpoint(io::net::CNetworkEndpoint endpoint, const guid::guid_t& target_id);

    // The endpoint is everything before the first ":{", the id the rest from its "{"; without
    // ":{" the whole text is the endpoint. The endpoint parser's and the GUID parser's errors pass
    // unchanged.
    static STargetEndpoint Parse(const std::string& text);
    // Split at every ";", each part trimmed of blanks, empty parts skipped, the others parsed in
    // order.
    static list_t ParseList(const std::string& text);
    // Every text parsed as it is: no trimming, nothing skipped.
    static list_t ParseList(const std::vector<std::string>& texts);
    static list_t FromEndpoints(const std::vector<io::net::CNetworkEndpoint>& endpoints);
    static std::string ListToString(const list_t& targets);

    // The first target whose endpoint equals `endpoint` (host text and port; the id is not
    // compared) moves to the front, the others keeping their order; returns a copy of it. None:
    // exc::runtime_exc_t "Endpoint <endpoint> not found".
    static STargetEndpoint FindAndMoveToFront(list_t& targets, const io::net::CNetworkEndpoint& endpoint);
    static void MoveToFront(list_t& targets, const io::net::CNetworkEndpoint& endpoint);

    std::string ToString() const;
    const io::net::CNetworkEndpoint& GetEndpoint() const { return endpoint; }
    bool HasTargetId() const { return has_target_id; }
    // The id; a target without one raises exc::runtime_exc_t "Parameter is not available. Type:
    // [guid::guid_t]".
    const guid::guid_t& GetTargetId() const;

    // Different endpoints: by the endpoint. The same endpoint: no id first, then by the ids.
    bool operator<(const STargetEndpoint& other) const;
    // Neither below the other.
    bool operator==(const STargetEndpoint& other) const;
    bool operator!=(const STargetEndpoint& other) const { return !(*this == other); }

    io::net::CNetworkEndpoint endpoint;
    bool has_target_id = false;
    guid::guid_t target_id;
};

}  // namespace kavorrpc
