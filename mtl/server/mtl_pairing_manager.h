// mtl::server::IMtlPairingManager: the pairing of clients by connection token, as the session
// factory's "TOKN" authentication uses it. VerifyConnectionToken answers one of the codes
// below; RegisterTokenClient records a client whose token was accepted.
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

namespace mtl {
namespace server {

class IMtlPairingManager {
public:
    using ptr_t = boost::shared_ptr<IMtlPairingManager>;

    static constexpr int32_t kTokenRefused = 10;
    static constexpr int32_t kTokenAccepted = 11;
    static constexpr int32_t kTokenRequired = 12;

    virtual ~IMtlPairingManager() = default;
    virtual void RegisterTokenClient(const std::string& token, const std::string& display_name,
                                     const std::string& certificate_pem) = 0;
    virtual int32_t VerifyConnectionToken(const std::string& token) = 0;
};

}  // namespace server
}  // namespace mtl
