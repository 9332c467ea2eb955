#include "plugin/client/hqs_connection_params.h"

#include <utility>

namespace plug_common {

CHqsCredentials::CHqsCredentials(const CHqsServer::Parameters& parameters)
    : CHqsCredentials(parameters.userName, parameters.domain, parameters.password) {}

CHqsCredentials::CHqsCredentials(std::string user, std::string domain, CEncryptedString password)
    : user_(std::move(user)), domain_(std::move(domain)), password_(std::move(password)) {}

CHqsConnectionParams::CHqsConnectionParams(std::string user, std::string domain, std::string host,
                                           CEncryptedString password, io::net::CNetworkEndpoint endpoint)
    : user_(std::move(user)),
      domain_(std::move(domain)),
      host_(std::move(host)),
      password_(std::move(password)),
      endpoint_(std::move(endpoint)) {}

}  // namespace plug_common
