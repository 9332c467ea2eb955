// plug_common::GetNetworkReconnectGlobalState: the one io::CNetworkReconnectGlobalState that every
// backup-server connection of the process shares, for as long as some connection holds it:
//
//   auto state = plug_common::GetNetworkReconnectGlobalState();   // the live one, or a new one
//
// The process keeps only a weak pointer: after the last holder lets go, the next call makes a
// fresh state (its own stop event and failure port). One mutex makes the look and the creation
// one step, so two threads never make two states; any thread may call it. A failing constructor
// passes its exception on and leaves the weak pointer as it was.
#pragma once

#include <boost/shared_ptr.hpp>

#include "network/network_reconnect_global_state.h"

namespace plug_common {

boost::shared_ptr<io::CNetworkReconnectGlobalState> GetNetworkReconnectGlobalState();

}  // namespace plug_common
