// mtl::server::IMtlCertStorage: the certificate storage as the session factory sees it: the
// server certificate (reloaded when its file changed), the trusted client certificates and the
// TLS contexts made from them. The service implements it over its certificate store
// (service/certs/mtl_cert_storage.h). Called from every connection's thread at once.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/ssl_context.h"

namespace mtl {
namespace server {

class IMtlCertStorage {
public:
    using ptr_t = boost::shared_ptr<IMtlCertStorage>;

    // True when the server certificate is new or has changed since the last call (and is now
    // loaded).
    virtual bool ReloadServerCertificate() = 0;
    virtual bool HasServerCertificate() = 0;
    virtual void ReloadClientCertificates() = 0;
    // A new context with the server certificate and key; with `verify_client` it requires a
    // client certificate and accepts only trusted ones.
    virtual boost::shared_ptr<crypto::openssl::CSslContext> CreateSslContext(bool verify_client) = 0;
    // The trusted client certificate of the fingerprint, or empty.
    virtual boost::shared_ptr<crypto::openssl::CX509> GetClientCertificate(
        const std::string& fingerprint) = 0;
    // The server certificate, or empty.
    virtual boost::shared_ptr<crypto::openssl::CX509> GetServerCertificate() = 0;

protected:
    ~IMtlCertStorage() = default;
};

}  // namespace server
}  // namespace mtl
