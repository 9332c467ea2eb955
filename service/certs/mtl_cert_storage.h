// mtl::server::CMtlCertStorage: the command server's view of the certificate store (the
// session factory's IMtlCertStorage). Every operation asks the store at the time of the call;
// CreateSslContext makes the TLS context of a session:
//
//   auto adapter = boost::make_shared<mtl::server::CMtlCertStorage>(store, verifier);
//   auto context = adapter->CreateSslContext(true);   // requires a trusted client certificate
//
// Failures keep their cause under the trace lines "Failed to reload the server certificate",
// "Failed to check if server certificate exists", "Failed to reload clients certs" and "Failed
// create SSl context". Called from every connection's thread; the store does the locking.
#pragma once

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/cert_verifyer.h"
#include "mtl/server/mtl_cert_storage.h"
#include "service/certs/cert_storage.h"

namespace mtl {
namespace server {

class CMtlCertStorage : public IMtlCertStorage {
public:
    CMtlCertStorage(boost::shared_ptr<ICertStorage> storage,
                    boost::shared_ptr<crypto::openssl::SICertVerifyer> verifier);

    bool ReloadServerCertificate() override;
    bool HasServerCertificate() override;
    void ReloadClientCertificates() override;
    // With the server certificate and key; `verify_client`: SSL_VERIFY_PEER |
    // SSL_VERIFY_FAIL_IF_NO_PEER_CERT and the verifier. Without a server certificate or key:
    // "Server certificate or private key is not loaded." under "Failed create SSl context".
    boost::shared_ptr<crypto::openssl::CSslContext> CreateSslContext(bool verify_client) override;
    boost::shared_ptr<crypto::openssl::CX509> GetClientCertificate(const std::string& fingerprint) override;
    boost::shared_ptr<crypto::openssl::CX509> GetServerCertificate() override;

private:
    const boost::shared_ptr<ICertStorage> storage_;
    const boost::shared_ptr<crypto::openssl::SICertVerifyer> verifier_;
};

}  // namespace server
}  // namespace mtl
