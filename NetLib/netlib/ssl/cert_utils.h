// netlib::ssl::CCertUtils: the stateless certificate operations of the HTTP clients: filling the
// trust store of a TLS context and converting certificate blobs (x509_cert_blob.h):
//
//   boost::asio::ssl::context ctx(boost::asio::ssl::context::tls_client);
//   netlib::ssl::CCertUtils::LoadDefaultCaLocations(ctx);
//   netlib::ssl::CCertUtils::AddCertificateAuthority(ctx, ca_pem);
//   std::string pem = netlib::ssl::CCertUtils::CertificateToPem(blob);
//
// Log lines go to the section "net". Failures are exc::runtime_exc_t unless said otherwise. No
// state, no lock: any thread may call any operation on a context it owns.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/verify_context.hpp>

#include "CommonLib/crypto/openssl/system_ca_certificates.h"
#include "NetLib/netlib/linux_default_proxy.h"
#include "NetLib/netlib/ssl/cert_verification_params.h"
#include "NetLib/netlib/ssl/x509_cert_blob.h"
#include "network/network_endpoint.h"

namespace netlib {
namespace ssl {

// What RetrieveHostCertificate learnt of a server's certificate.
struct SHostCertificateInfo {
    // DER of the server's end-entity certificate.
    CX509CertBlob certificate;
    // Chain, host name and revocation status Good, and a handshake without error (a truncated
    // stream aside).
    bool isVerified = false;
    bool isHostNameValid = false;
    // False once a revocation check ended Unknown.
    bool isRevocationStatusKnown = true;
    // True once a revocation check ended Revoked.
    bool isRevoked = false;
};

// The one deadline of a retrieval: resolution, connection, tunnel and handshake together.
constexpr std::chrono::seconds kHostCertificateRetrievalTimeout{120};

class CCertUtils {
public:
    CCertUtils() = delete;

    // Loads the first of the system's CA locations that exists (whatever kind of object it is;
    // a failing stat counts as absent): a bundle file with load_verify_file, the folder with
    // add_verify_path; with none, the context's default verify paths (the process-wide
    // LoadSystemCaCertificates). Only one location is loaded. A loading failure throws
    // boost::system::system_error naming "load_verify_file", "add_verify_path" or
    // "set_default_verify_paths".
    static void LoadDefaultCaLocations(boost::asio::ssl::context& ctx);
    // The same over `locations` in place of the system's table.
    static void LoadDefaultCaLocations(boost::asio::ssl::context& ctx,
                                       const std::vector<crypto::openssl::SCaLocation>& locations);

    // Adds every certificate of the PEM text to the context's trust store. A certificate already
    // in the store is skipped with the warning "Cannot add certificate authority: [<text>]" (the
    // others are still added) and is no error; anything else, a text without any certificate
    // among it, throws "Failed to register certificate: [<text>]" (<text>: OpenSSL's reason).
    static void AddCertificateAuthority(boost::asio::ssl::context& ctx, const std::string& pem);
    // AddCertificateAuthority of CertificateToPem of each blob in order; a failure gets the
    // trace line "Failed to register certificate chain: [{}]" (the braces kept as they are).
    static void AddCertificateChain(boost::asio::ssl::context& ctx, const std::vector<CX509CertBlob>& chain);

    // "-----BEGIN CERTIFICATE-----\n", the Base64 of the bytes in lines of 64 characters joined
    // by "\n", "\n-----END CERTIFICATE-----\n": no empty line before the END line, whatever the
    // length. "Certificate is not initialized" for a blob without bytes.
    static std::string CertificateToPem(const CX509CertBlob& cert);
    // The Base64 between the BEGIN and END lines decoded (CR and LF skipped, decoding stops at
    // the first character outside the alphabet); the bytes are not checked to be DER.
    static CX509CertBlob CertificateFromPem(const std::string& pem);
    // The chain OpenSSL has built in the context so far, end-entity certificate first, as DER
    // blobs of their own. "Failed to retrieve chain from context" when there is none.
    static std::vector<CX509CertBlob> GetChainFromContext(boost::asio::ssl::verify_context& ctx);
    // A blob with a vector of its own holding the same bytes.
    static CX509CertBlob CopyCertificate(const CX509CertBlob& cert);

    // Fetches and judges the certificate the TLS server at `endpoint` presents, sending no
    // application data: resolution, a direct connection or an HTTP CONNECT tunnel through the
    // https proxy that `proxyEnvironmentFile` names (Basic authorization with its credentials),
    // a TLS handshake with the endpoint's host as server name, verified against the system's
    // authorities and `extraTrusted`, the host name and the revocation status (the checker of
    // internal/revocation_checker.h with CreateVerificationParams), then the connection closed.
    // Blocks the calling thread; `timeout` bounds the whole network part ("Failed to retrieve
    // SSL certificate: timeout"). Failures are exc::runtime_exc_t with the texts "Failed to
    // resolve hostname [<host>]: <text>", "Failed to connect to host: <text>", "Failed to send
    // connect request to proxy: <text>", "Failed to read connect response from proxy: <text>",
    // "Failed to establish SSL tunnel to <endpoint> through proxy [<ip>:<port>].", "Failed to
    // retrieve SSL certificate. Underlying error: <text>" (a handshake that recorded no
    // certificate); an exception of the revocation check inside the handshake is rethrown as
    // it was. Log lines go to the section "net".
    static SHostCertificateInfo RetrieveHostCertificate(
        const io::net::CNetworkEndpoint& endpoint, const std::vector<CX509CertBlob>& extraTrusted,
        std::chrono::steady_clock::duration timeout = kHostCertificateRetrievalTimeout,
        const std::string& proxyEnvironmentFile = cpprest::kProxyEnvironmentFile);

    // The revocation settings of the agent options for `hostName`, with the process-wide status
    // cache; failures get the trace line "Failed to create certificate verification params.".
    static SCertVerificationParams CreateVerificationParams(const std::string& hostName);
    // True without a check when the agent option ObjectStorageTLSRevocationCheck is off;
    // otherwise whether the revocation checker finds the context's chain Good. Never throws: a
    // failure is the error "Certificate revocation check failed for hostname '<host>'" and false.
    static bool CheckHostRevocation(boost::asio::ssl::verify_context& ctx, const std::string& hostName);
};

}  // namespace ssl
}  // namespace netlib
