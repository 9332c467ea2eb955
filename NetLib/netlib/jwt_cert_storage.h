// netlib::IJwtCertStorage: what token validation needs of a certificate store, the server
// certificate and the trusted client certificate under a fingerprint. The command server's
// certificate storage is handed in through a small adapter (mtl/server sits above this
// library).
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"

namespace netlib {

class IJwtCertStorage {
public:
    virtual ~IJwtCertStorage() = default;
    // The server certificate; empty when there is none.
    virtual boost::shared_ptr<crypto::openssl::CX509> GetServerCertificate() = 0;
    // The trusted client certificate of the fingerprint (40 upper-case hex digits, compared
    // exactly); empty when there is none.
    virtual boost::shared_ptr<crypto::openssl::CX509> GetClientCertificate(
        const std::string& fingerprint) = 0;
};

}  // namespace netlib
