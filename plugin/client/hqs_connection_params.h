// The login values of the backup-server connections that log in with a user name and password:
//
//   plug_common::CHqsCredentials       user name, domain and password, copied from the parameters
//   plug_common::CHqsConnectionParams  what the identity-service connection logs in with: those
//                                      three (or the recovery data's), the host name, the endpoint
//
// Held by shared pointer; the accessors return copies, so the records never change once made.
#pragma once

#include <string>

#include "network/network_endpoint.h"
#include "plugin/config/hqs_server.h"
#include "plugin/secrets/encrypted_string.h"

namespace plug_common {

class CHqsCredentials {
public:
    explicit CHqsCredentials(const CHqsServer::Parameters& parameters);
    CHqsCredentials(std::string user, std::string domain, CEncryptedString password);

    std::string GetUser() const { return user_; }
    std::string GetDomain() const { return domain_; }
    CEncryptedString GetPassword() const { return password_; }

private:
    std::string user_;
    std::string domain_;
    CEncryptedString password_;
};

class CHqsConnectionParams {
public:
    CHqsConnectionParams(std::string user, std::string domain, std::string host, CEncryptedString password,
                         io::net::CNetworkEndpoint endpoint);

    std::string GetUser() const { return user_; }
    std::string GetDomain() const { return domain_; }
    std::string GetHost() const { return host_; }
    CEncryptedString GetPassword() const { return password_; }
    io::net::CNetworkEndpoint GetEndpoint() const { return endpoint_; }

private:
    std::string user_;
    std::string domain_;
    std::string host_;
    CEncryptedString password_;
    io::net::CNetworkEndpoint endpoint_;
};

}  // namespace plug_common
