#include "network/network_reconnect_ctx.h"

#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/range_cast.h"

namespace io {

CNetworkReconnectCtx::CNetworkReconnectCtx(boost::shared_ptr<CNetworkReconnectOptions> options,
                                           boost::shared_ptr<CNetworkReconnectGlobalState> global_state)
    : options_(std::move(options)), global_state_(std::move(global_state)) {}

void CNetworkReconnectCtx::ThrowIfFailed() {
    global_state_->ThrowIfFailed();
}

bool CNetworkReconnectCtx::WaitAttemptInterval() {
    return global_state_->WaitFor(range_cast<uint32_t>(options_->GetAttemptIntervalMs()));
}

boost::shared_ptr<CNetworkReconnectCtx> CreateDisabledReconnectCtx() {
    return boost::make_shared<CNetworkReconnectCtx>(boost::make_shared<CNetworkReconnectOptions>(),
                                                    boost::make_shared<CNetworkReconnectGlobalState>());
}

}  // namespace io
