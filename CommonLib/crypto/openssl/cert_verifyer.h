// crypto::openssl::SICertVerifyer: the decision on a TLS peer's certificate chain. A context
// with a verifier (CSslContext::SetVerifier) calls it instead of OpenSSL's own chain check:
// returning accepts the chain, throwing a standard exception rejects it. The verifier alone
// decides; it may run X509_verify_cert itself.
//
// crypto::openssl::CCertCrawler accepts any peer and keeps its certificate, for a client that
// must learn the server's certificate before it can trust it:
//
//   auto crawler = boost::make_shared<CCertCrawler>();
//   context.SetVerifier(crawler);
//   context.Connect(device, false, true);
//   const auto server_cert = crawler->GetCertificate();
//
// A crawler checks nothing and no context checks the host name: the caller must verify or pin
// what it crawled. Verifiers are called on the handshake's thread; one shared by concurrent
// handshakes must guard its own state (the crawler has no lock).
#pragma once

#include <openssl/x509.h>

#include <boost/shared_ptr.hpp>

namespace crypto {
namespace openssl {

class CX509;

class SICertVerifyer {
public:
    virtual ~SICertVerifyer() = default;
    // Returns to accept the chain of `context`, throws to reject it.
    virtual void Verify(X509_STORE_CTX* context) = 0;
};

class CCertCrawler : public SICertVerifyer {
public:
    // Keeps a copy of the peer's own certificate, replacing an earlier one, and accepts.
    // exc::runtime_exc_t "CCertCrawler: Host didn't send cert" when there is none.
    void Verify(X509_STORE_CTX* context) override;
    // The captured certificate; exc::runtime_exc_t "CCertCrawler: Cert wasn't crawled" before
    // a handshake captured one.
    boost::shared_ptr<CX509> GetCertificate() const;

private:
    boost::shared_ptr<CX509> certificate_;
};

}  // namespace openssl
}  // namespace crypto
