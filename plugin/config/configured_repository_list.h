// plug_common::ConfiguredRepositoryList: the repositories of the plug-in configuration, set once
// per process (by the configuration model while it is built) and only read afterwards:
//
//   plug_common::ConfiguredRepositoryList::Instance().Initialize(ids);   // first call wins
//   if (plug_common::ConfiguredRepositoryList::Instance().Contains(id)) { ... }
//
// Any thread; Initialize may race with itself (one call takes effect) and with Contains.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "CommonLib/text/guid.h"

namespace plug_common {

class ConfiguredRepositoryList {
public:
    // The process-wide list, made on first use and destroyed at exit.
    static ConfiguredRepositoryList& Instance();

    // Copies `repositories` and marks the list initialised; only the first call in the process
    // has an effect.
    void Initialize(const std::vector<guid::guid_t>& repositories);
    // Whether `repository` is in the list. Before Initialize: exc::runtime_exc_t "Configured
    // repository list is not initialized".
    bool Contains(const guid::guid_t& repository) const;

private:
    ConfiguredRepositoryList() = default;

    std::vector<guid::guid_t> repositories_;  // written once, under once_
    std::once_flag once_;
    std::atomic<bool> initialized_{false};  // set (release) after repositories_ is written
};

}  // namespace plug_common
