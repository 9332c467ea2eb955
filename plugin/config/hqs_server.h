// plug_common::CHqsServer::Parameters: the one record that says how to reach and authenticate
// with the central backup server. Every connection kind reads the endpoint, the credentials
// and the CA verification record; the session client reads the attempt count, the time-out and
// the reconnect settings:
//
//   auto parameters = boost::make_shared<plug_common::CHqsServer::Parameters>();
//   parameters->endpoint = io::net::CNetworkEndpoint("backup.example", 6501);
//   parameters->connectionTimeoutSec;   // 120: each connection attempt waits up to 120 000 ms
//
// A copy shares its shared members with the original. The record is filled before the clients
// that read it exist, and only read afterwards: no lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/text/guid.h"
#include "NetLib/netlib/ca_verification_parameters.h"
#include "network/network_endpoint.h"
#include "plugin/config/authentication_context.h"
#include "plugin/secrets/encrypted_string.h"

namespace plug_common {

class CHqsServer {
public:
    struct Parameters {
        guid::guid_t id;  // null by default
        std::string name;
        std::string userName;
        CEncryptedString password;
        std::string domain;
        std::string hostName;
        io::net::CNetworkEndpoint endpoint;
        // The client certificate (PEM or PKCS#12 bytes) and, for the notifications, its PEM key.
        boost::shared_ptr<std::vector<unsigned char>> certificate;
        boost::shared_ptr<std::vector<unsigned char>> privateKey;
        boost::shared_ptr<CAuthenticationContext> defaultEntityContext;
        std::map<std::string, boost::shared_ptr<CAuthenticationContext>> entityContexts;
        bool useReconnectableConnection = false;
        int32_t connectionAttemptsCount = 2;
        int32_t connectionTimeoutSec = 120;
        std::string fingerprint;
        boost::shared_ptr<CHqsBackupRecoveryAuthData> recoveryAuthentication;
        boost::shared_ptr<CCAVerificationParameters> caVerification;
        uint64_t overallReconnectTimeoutSec = 0;
        uint64_t reconnectAttemptIntervalSec = 0;
    };
};

}  // namespace plug_common
