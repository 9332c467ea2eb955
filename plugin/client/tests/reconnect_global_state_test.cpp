// One reconnect state for the process while somebody holds it, a fresh one afterwards.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/client/reconnect_global_state.h"

namespace {

TEST(NetworkReconnectGlobalState, IsSharedWhileHeldAndMadeAfreshAfterwards) {
    auto first = plug_common::GetNetworkReconnectGlobalState();
    EXPECT_EQ(plug_common::GetNetworkReconnectGlobalState(), first);
    // Threads asking at once all get the one state.
    std::vector<boost::shared_ptr<io::CNetworkReconnectGlobalState>> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen) {
        threads.emplace_back([&slot] { slot = plug_common::GetNetworkReconnectGlobalState(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& state : seen) {
        EXPECT_EQ(state, first);
    }
    seen.clear();
    // A stopped state has failed for good; once its last holder lets go, the next one is new.
    first->GetStopEvent()->Signal();
    EXPECT_ANY_THROW(first->ThrowIfFailed());
    first.reset();
    const auto fresh = plug_common::GetNetworkReconnectGlobalState();
    ASSERT_TRUE(fresh);
    EXPECT_NO_THROW(fresh->ThrowIfFailed());
}

}  // namespace
