/*
 * Keeps the process-wide set of repository ids: the first Initialize fills it under a once flag,
 * and later lookups search it without taking a lock.
 */
#include "plugin/config/configured_repository_list.h"

#include <algorithm>

#include "CommonLib/errors/runtime_exc.h"

namespace plug_common {

ConfiguredRepositoryList& ConfiguredRepositoryList::Instance() {
    static ConfiguredRepositoryList instance;
    return instance;
}

void ConfiguredRepositoryList::Initialize(const std::vector<guid::guid_t>& repositories) {
    std::call_once(once_, [&] {
        repositories_ = repositories;
        // Stored last, so a reader that sees true through the acquire load also sees the complete
        // vector.
        initialized_.store(true, std::memory_order_release);
    });
}

bool ConfiguredRepositoryList::Contains(const guid::guid_t& repository) const {
    if (!initialized_.load(std::memory_order_acquire)) {
        throw exc::runtime_exc_t("Configured repository list is not initialized");
    }
    return std::find(repositories_.begin(), repositories_.end(), repository) != repositories_.end();
}

}  // namespace plug_common
