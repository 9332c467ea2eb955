// kavorrpc::server::CConnectionForwarderMap: the registry of the forwarders a kRPC server relays
// connections to, by their 16-byte target id. Shared by the server and its client processors:
//
//   const auto forwarders = kavorrpc::server::CreateConnectionForwarderMap();
//   forwarders->Register(target_id, relay);    // "Connection forwarder with ID %1 already registered"
//   const auto forwarder = forwarders->Get(target_id);   // "... not registered" when absent
//   forwarders->Unregister(target_id);         // an absent id is ignored
//
// Ids show in texts braced and lower-case. Every operation holds the mutex for the whole lookup
// or change; Get hands out a copy, so a forwarder unregistered meanwhile lives on for the call in
// progress. Safe in any thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <unordered_map>

#include <boost/shared_ptr.hpp>

#include "CommonLib/text/guid.h"
#include "rpc/connection_forwarder.h"

namespace kavorrpc {
namespace server {

class CConnectionForwarderMap {
public:
    using ptr_t = boost::shared_ptr<CConnectionForwarderMap>;

    // The id's 16 bytes in the exchange layout read as two little-endian 64-bit halves, XORed.
    struct HashId {
        size_t operator()(const guid::guid_t& id) const;
    };

    // exc::runtime_exc_t "Connection forwarder with ID %1 already registered"; the map unchanged.
    void Register(const guid::guid_t& target_id, const IConnectionForwarder::ptr_t& forwarder);
    void Unregister(const guid::guid_t& target_id);
    // exc::runtime_exc_t "Connection forwarder with ID %1 not registered".
    IConnectionForwarder::ptr_t Get(const guid::guid_t& target_id) const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<guid::guid_t, IConnectionForwarder::ptr_t, HashId> forwarders_;  // guarded by mutex_
};

// A new, empty registry.
CConnectionForwarderMap::ptr_t CreateConnectionForwarderMap();

}  // namespace server
}  // namespace kavorrpc
