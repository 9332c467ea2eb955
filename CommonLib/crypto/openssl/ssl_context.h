// crypto::openssl::CSslContext: the system's TLS endpoint. It owns one SSL_CTX restricted to
// TLS 1.2 and 1.3, carries the local certificate and key, the trust anchors and an optional
// verifier, and turns a connected byte device into a TLS byte device (ssl_io_dev.h) by running
// the handshake as server (Accept) or client (Connect):
//
//   crypto::openssl::CSslContext context;
//   context.SetSessionIdContext();
//   context.UseCertificate(cert->GetX509());
//   context.UsePrivateKey(key->GetKey());
//   context.SetVerifyMode(CSslContext::CombineVerifyFlags(SSL_VERIFY_PEER, SSL_VERIFY_FAIL_IF_NO_PEER_CERT));
//   context.SetVerifier(verifier);                 // it alone accepts or rejects the peer
//   const auto tls = context.Accept(device, false, false);
//
// allowPartial false: the device is a stream (a zero-byte read ends the connection) and the
// TLS device moves full counts; true: single-call transfers, a zero-byte read means "again".
// waitPeerClose: the TLS device's close waits for the peer's close notification. The command
// server accepts with (false, false); the clients connect with (false, true).
//
// Every handshake is watched by a CSslInfoCollector; a failed one logs the collected
// description as a warning and reports its probable cause (CSslHandshakeChecker) in the trace
// line "Failed to accept SSL connection (%1)." or the message line "Failed to establish SSL
// connection (%1).".
//
// With a verifier, OpenSSL's own chain check is replaced by it; without one, Connect verifies
// the server against the context's trust store. A handshake that resumes a session (a TLS 1.3
// ticket, a TLS 1.2 session id) is held to the verifier too: it is asked about the session's peer
// certificate once the handshake is done, and a refusal fails the handshake, so a peer the
// verifier no longer trusts cannot live on in its sessions. No host name is checked here: a caller that
// needs one must check it (or pin) in its verifier.
//
// The device under a handshake must block: WANT_READ and WANT_WRITE repeat the call at once.
// No lock: set up on one thread, then any number of handshakes, also concurrently (the
// verifier then gets concurrent calls). The context must outlive its handshakes; the TLS
// devices may outlive it (SSL_CTX is reference counted).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <openssl/ssl.h>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/system_ca_certificates.h"
#include "CommonLib/streams/io_dev.h"

namespace crypto {
namespace openssl {

class CSslDescriptor;
class CSslIoDev;
class SICertVerifyer;

class CSslContext {
public:
    // A TLS_method context without SSLv3, TLS 1.0 and TLS 1.1. Failures ("Version 3 of the SSL
    // protocol is not supported by the OpenSSL libraries.", "Failed to create new SSL
    // context.") get the trace line "Failed to initialize SSL context.".
    CSslContext();
    ~CSslContext();
    CSslContext(const CSslContext&) = delete;
    CSslContext& operator=(const CSslContext&) = delete;

    SSL_CTX* Get() const { return context_; }

    // The SSL_CTX handle value as session id context. "Failed to set session Id context".
    void SetSessionIdContext();
    // From now on `verifier` decides on every peer chain.
    void SetVerifier(const boost::shared_ptr<SICertVerifyer>& verifier);
    void SetVerifyMode(uint8_t mode);
    static uint8_t CombineVerifyFlags(uint8_t first, uint8_t second) { return first | second; }
    // Sent as Server Name Indication by Connect; a server name makes Accept fail (the server
    // role serves no SNI).
    void SetServerName(const std::string& name) { serverName_ = name; }
    void SetRequestOcspStapling(bool request) { requestOcspStapling_ = request; }
    // The context takes `store` over.
    void SetCertStore(X509_STORE* store);

    // CSslExc "can't use certificate from X509" / "can't use certificate from ANS1" /
    // "can't use certificate from file '%1'" / "can't use private key"; exc::runtime_exc_t
    // "can't use private key from file: '%1', reason: '%2'". Handles are not taken over.
    void UseCertificate(X509* certificate);
    void UseCertificateAsn1(int length, const unsigned char* der);
    void UseCertificateFile(const std::string& path, int type);
    void UsePrivateKey(EVP_PKEY* key);
    void UsePrivateKeyFile(const std::string& path, int type);

    // LoadSystemCaCertificates; CSslExc "can't load default certificate".
    void LoadDefaultCertificates();
    // CSslExc "can't load certificate from dir '%1'" / "can't load certificate from file '%1'".
    void LoadCertificatesFromDir(const std::string& path);
    void LoadCertificatesFromFile(const std::string& path);
    // The first existing of `locations` (the system's by default), or LoadDefaultCertificates
    // when none exists; logs where from when `log`. Failures get the trace line "Failed to
    // load default verify certificates with os specific".
    void LoadOsDefaultCaCertificates(bool log,
                                     const std::vector<SCaLocation>& locations = GetSystemCaLocations());
    // Each existing path of `paths` (folder or file; missing ones skipped silently, failing
    // ones logged and skipped), then LoadOsDefaultCaCertificates. Never fails.
    void LoadCaCertificates(const std::vector<std::string>& paths, bool log,
                            const std::vector<SCaLocation>& locations = GetSystemCaLocations());

    // The server and the client handshake over `device`; see the file comment.
    boost::shared_ptr<CSslIoDev> Accept(const boost::shared_ptr<io::io_dev_t>& device, bool allowPartial,
                                        bool waitPeerClose);
    boost::shared_ptr<CSslIoDev> Connect(const boost::shared_ptr<io::io_dev_t>& device, bool allowPartial,
                                         bool waitPeerClose);

    // Returns when the failed SSL_accept or SSL_connect is to be repeated (SSL_ERROR_NONE,
    // WANT_READ, WANT_WRITE), else throws: SSL_ERROR_SSL CSslExc "<message>: <verify text>"
    // after a failed verification, else COpenSslExc of the queue; SSL_ERROR_SYSCALL the
    // device's kept error; SSL_ERROR_ZERO_RETURN "SSL connection was closed."; others
    // "<message>\nUnknown error.".
    static void DescribeSslError(const std::string& message, int result, const CSslDescriptor& descriptor,
                                 BIO* bio);

private:
    enum class role_t { kServer, kClient };
    boost::shared_ptr<CSslIoDev> Handshake(role_t role, const boost::shared_ptr<io::io_dev_t>& device,
                                           bool allowPartial, bool waitPeerClose);
    static int VerifyCallback(X509_STORE_CTX* store, void* context);
    // After a handshake that resumed a session: the verifier's check of the session's peer
    // certificate, as a full handshake runs it; a refusal throws.
    void VerifyResumedPeer(SSL* ssl);
    void ApplyServerNameIndicationAsClient(CSslDescriptor& descriptor);
    void ApplyServerNameIndicationAsServer(CSslDescriptor& descriptor);

    SSL_CTX* context_ = nullptr;
    boost::shared_ptr<SICertVerifyer> verifier_;
    std::string serverName_;
    bool requestOcspStapling_ = false;
};

// A new context (as the constructor makes it) held by a shared pointer: what the command
// server's sessions and the backup-server client's connections start from.
boost::shared_ptr<CSslContext> MakeSslContext();

}  // namespace openssl
}  // namespace crypto
