#include "plugin/config/agent_parameters.h"

#include <exception>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "network/network_reconnect_options.h"

namespace plug_common {

CAgentParameters::CAgentParameters(fields_t fields) : fields_(std::move(fields)) {}

void CAgentParameters::SetPreferredNetworks(const std::vector<PreferredNetwork>& values) {
    fields_.preferredNetworks.assign(values.begin(), values.end());
}

boost::shared_ptr<io::CNetworkReconnectOptions> CAgentParameters::CreateReconnectOptions() const {
    try {
        auto options = boost::make_shared<io::CNetworkReconnectOptions>();
        if (fields_.isReconnectEnabled) {
            options->Enable(uint64_t(fields_.reconnectAttemptIntervalSec) * 1000,
                            uint64_t(fields_.reconnectOverallTimeoutSec) * 1000);
        } else {
            options->Disable();
        }
        return options;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable to initialize reconnect options", e);
    }
}

}  // namespace plug_common
