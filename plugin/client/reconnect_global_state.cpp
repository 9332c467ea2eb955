#include "plugin/client/reconnect_global_state.h"

#include <mutex>

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

namespace plug_common {

boost::shared_ptr<io::CNetworkReconnectGlobalState> GetNetworkReconnectGlobalState() {
    // Never destroyed: connections may still ask while the process ends.
    static std::mutex* const mutex = new std::mutex();
    static boost::weak_ptr<io::CNetworkReconnectGlobalState>* const current =
        new boost::weak_ptr<io::CNetworkReconnectGlobalState>();
    const std::lock_guard<std::mutex> lock(*mutex);
    boost::shared_ptr<io::CNetworkReconnectGlobalState> state = current->lock();
    if (!state) {
        state = boost::make_shared<io::CNetworkReconnectGlobalState>();
        *current = state;
    }
    return state;
}

}  // namespace plug_common
