#include "rpc/connection_forwarder_map.h"

#include <cstdint>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"

namespace kavorrpc {
namespace server {

IConnectionForwarder::~IConnectionForwarder() = default;

namespace {

uint64_t little_endian_64(const unsigned char* bytes) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

}  // namespace

size_t CConnectionForwarderMap::HashId::operator()(const guid::guid_t& id) const {
    unsigned char bytes[16];
    id.ToBytesChecked(bytes, sizeof bytes);
    return static_cast<size_t>(little_endian_64(bytes) ^ little_endian_64(bytes + 8));
}

void CConnectionForwarderMap::Register(const guid::guid_t& target_id,
                                       const IConnectionForwarder::ptr_t& forwarder) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!forwarders_.emplace(target_id, forwarder).second) {
        throw exc::runtime_exc_t("Connection forwarder with ID %1 already registered", target_id);
    }
}

void CConnectionForwarderMap::Unregister(const guid::guid_t& target_id) {
    std::lock_guard<std::mutex> lock(mutex_);
    forwarders_.erase(target_id);
}

IConnectionForwarder::ptr_t CConnectionForwarderMap::Get(const guid::guid_t& target_id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = forwarders_.find(target_id);
    if (found == forwarders_.end()) {
        throw exc::runtime_exc_t("Connection forwarder with ID %1 not registered", target_id);
    }
    return found->second;
}

CConnectionForwarderMap::ptr_t CreateConnectionForwarderMap() {
    return boost::make_shared<CConnectionForwarderMap>();
}

}  // namespace server
}  // namespace kavorrpc
