#include "network/ip_availability_cache.h"

#include <exception>

#include <boost/thread/lock_guard.hpp>

#include "CommonLib/errors/rethrow.h"

namespace io {
namespace net {

std::string CIpAvailabilityCache::MakeKey(const SAddrInfo& info) {
    try {
        return SockAddrToString(IsIPv4OrMapped(info) ? ToIPv4SockAddr(info) : info.address);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to convert Addr info to str.", e);
    }
}

void CIpAvailabilityCache::mark(const SAddrInfo& info, status_t status) {
    const std::string key = MakeKey(info);
    const boost::lock_guard<boost::mutex> lock(mutex_);
    statuses_[key] = status;
}

void CIpAvailabilityCache::MarkAvailable(const SAddrInfo& info) {
    try {
        mark(info, kAvailable);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to mark address as available.", e);
    }
}

void CIpAvailabilityCache::MarkUnavailable(const SAddrInfo& info) {
    try {
        mark(info, kUnavailable);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to mark address as unavailable.", e);
    }
}

void CIpAvailabilityCache::SortByAvailability(std::vector<SAddrInfo>& list) {
    try {
        std::vector<SAddrInfo> available;
        std::vector<SAddrInfo> unknown;
        std::vector<SAddrInfo> unavailable;
        {
            const boost::lock_guard<boost::mutex> lock(mutex_);
            for (const SAddrInfo& info : list) {
                const auto found = statuses_.find(MakeKey(info));
                if (found == statuses_.end()) {
                    unknown.push_back(info);
                } else if (found->second == kAvailable) {
                    available.push_back(info);
                } else {
                    unavailable.push_back(info);
                }
            }
        }
        available.insert(available.end(), unknown.begin(), unknown.end());
        available.insert(available.end(), unavailable.begin(), unavailable.end());
        list.swap(available);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to sort addresses.", e);
    }
}

void CIpAvailabilityCache::Clear() {
    const boost::lock_guard<boost::mutex> lock(mutex_);
    statuses_.clear();
}

}  // namespace net
}  // namespace io
