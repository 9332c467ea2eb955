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

#include <string>
#include <vector>

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/verify_context.hpp>

#include "CommonLib/crypto/openssl/system_ca_certificates.h"
#include "NetLib/netlib/ssl/x509_cert_blob.h"

namespace netlib {
namespace ssl {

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
};

}  // namespace ssl
}  // namespace netlib
