#include "CommonLib/streams/io_dev_pool.h"

#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"

namespace io {

void InitFlags(uint32_t& word) {
    __atomic_store_n(&word, 0u, __ATOMIC_RELEASE);
}

bool TestFlags(const uint32_t& word, uint32_t mask) {
    return (__atomic_load_n(&word, __ATOMIC_ACQUIRE) & mask) != 0;
}

void SetFlags(uint32_t& word, uint32_t mask) {
    __atomic_fetch_or(&word, mask, __ATOMIC_ACQ_REL);
}

io_dev_pool_t::io_dev_pool_t(boost::shared_ptr<void> owner, uint32_t flags)
    : owner_(std::move(owner)), flags_(flags) {}

void io_dev_pool_t::add(const guid::guid_t& id, const boost::shared_ptr<io_dev_t>& device, int32_t kind) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    entries_[id] = entry_t{kind, device};
}

boost::shared_ptr<io_dev_t> io_dev_pool_t::find_by_kind(int32_t kind) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const auto& entry : entries_) {
        if (entry.second.kind == kind) {
            return entry.second.device;
        }
    }
    return boost::shared_ptr<io_dev_t>();
}

boost::shared_ptr<io_dev_t> io_dev_pool_t::find_traffic_control() const {
    return find_by_kind(kTrafficControl);
}

size_t io_dev_pool_t::count_by_kind(int32_t kind) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    size_t count = 0;
    for (const auto& entry : entries_) {
        count += entry.second.kind == kind ? 1 : 0;
    }
    return count;
}

void io_dev_pool_t::get_devices_by_kind(int32_t kind,
                                        std::vector<boost::shared_ptr<io_dev_t>>& devices) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const auto& entry : entries_) {
        if (entry.second.kind == kind) {
            devices.push_back(entry.second.device);
        }
    }
}

void io_dev_pool_t::get_ids_by_kind(int32_t kind, std::vector<guid::guid_t>& ids) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const auto& entry : entries_) {
        if (entry.second.kind == kind) {
            ids.push_back(entry.first);
        }
    }
}

bool io_dev_pool_t::contains_all(const io_dev_pool_t& other) const {
    // The other pool's ids are copied first, so that two pools asking about each other at once
    // never wait on each other's mutex.
    std::vector<guid::guid_t> wanted;
    {
        std::lock_guard<std::recursive_mutex> lock(other.mutex_);
        for (const auto& entry : other.entries_) {
            wanted.push_back(entry.first);
        }
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const guid::guid_t& id : wanted) {
        if (entries_.find(id) == entries_.end()) {
            return false;
        }
    }
    return true;
}

void io_dev_pool_t::remove_traffic_control() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->second.kind == kTrafficControl) {
            entries_.erase(it);
            return;
        }
    }
}

void io_dev_pool_t::clear() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    entries_.clear();
}

boost::shared_ptr<io_dev_pool_t> io_dev_pool_t::create_subset(const std::set<guid::guid_t>& ids) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const boost::shared_ptr<io_dev_pool_t> subset = boost::make_shared<io_dev_pool_t>(owner_, flags_);
    for (const guid::guid_t& id : ids) {
        const auto found = entries_.find(id);
        if (found == entries_.end()) {
            throw exc::runtime_exc_t("TCP connections pool does not contain connection with ID '%1'.",
                                     id.ToAString());
        }
        subset->add(id, found->second.device, found->second.kind);
    }
    return subset;
}

std::string io_dev_pool_t::get_kind_name(int32_t kind) {
    switch (kind) {
        case kTransport:
            return "transport";
        case kTrafficControl:
            return "traffic control";
        default:
            return "unknown";
    }
}

}  // namespace io
