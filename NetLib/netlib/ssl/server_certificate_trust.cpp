/*
 * Decides which server certificates an HTTP client accepts, by placing a verification function on
 * the TLS contexts it creates. The configuring calls mostly store a context callback, and the
 * checks run later, during the handshake; a trusted chain is the exception, as it contacts the
 * server at once. At the handshake ChainVerifyCallback starts OpenSSL's verification, which calls
 * PerCertificateCallback, which finds the stored function through the connection's SSL_CTX and
 * runs it. The thumbprint registry is the shared state: configuration writes it and handshakes
 * read it, both under one mutex.
 */
#include "NetLib/netlib/ssl/server_certificate_trust.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <unordered_set>

#include "CommonLib/config/common_lib_ctx.h"
#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/text/hex_text.h"
#include "NetLib/netlib/ssl/cert_utils.h"
#include "network/net_section.h"
#include "network/network_endpoint.h"

namespace netlib {
namespace ssl {

namespace {

using verify_fn_t = std::function<bool(bool, boost::asio::ssl::verify_context&)>;

// The process-wide registry of trusted thumbprints; entries are only added.
std::mutex& ThumbprintLock() {
    // A function-local static is built on first use and once only, even with several threads, so
    // the lock exists before any caller can take it.
    static std::mutex lock;
    return lock;
}
std::unordered_set<std::string>& Thumbprints() {
    static std::unordered_set<std::string> thumbprints;  // guarded by ThumbprintLock()
    return thumbprints;
}

// OpenSSL also calls this for a context that never got a callback; `ptr` is then null and the
// delete does nothing.
void FreeVerifyFn(void* /*parent*/, void* ptr, CRYPTO_EX_DATA* /*ad*/, int /*idx*/, long /*argl*/,
                  void* /*argp*/) {
    delete static_cast<verify_fn_t*>(ptr);
}

// The SSL_CTX ex_data index under which a TLS context keeps its verification callback, freed
// with the context.
int VerifyFnIndex() {
    // The slot is requested once per process. Every call to SSL_CTX_get_ex_new_index hands out a
    // new index, so a second request would look in a different slot from the one the callback was
    // stored in.
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, &FreeVerifyFn);
    if (index < 0) {
        throw exc::runtime_exc_t("Failed to call SSL_CTX_get_ex_new_index");
    }
    return index;
}

// OpenSSL's per-certificate callback: the context's verification callback over the store
// context. Nothing unwinds into OpenSSL.
int PerCertificateCallback(int ok, X509_STORE_CTX* ctx) {
    try {
        // OpenSSL passes only the store context, so the way back to our function is store context,
        // then SSL, then SSL_CTX, then the ex_data slot.
        auto* connection =
            static_cast<SSL*>(X509_STORE_CTX_get_ex_data(ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
        auto* fn = connection == nullptr ? nullptr
                                         : static_cast<verify_fn_t*>(SSL_CTX_get_ex_data(
                                               SSL_get_SSL_CTX(connection), VerifyFnIndex()));
        // Without a connection or a stored function there is nothing to decide with, and 0 refuses
        // the certificate.
        if (fn == nullptr) {
            return 0;
        }
        boost::asio::ssl::verify_context verify(ctx);
        // `ok` is OpenSSL's own verdict so far. The function's answer replaces it: 1 lets the
        // verification go on, 0 ends it as failed.
        return (*fn)(ok != 0, verify) ? 1 : 0;
    } catch (const std::exception& e) {
        io::net::net_section().error_with_exception("Failed to verify server certificate", e);
        return 0;
    }
}

// The chain verification of every connection of the context: OpenSSL's own, with our callback
// per certificate in place of the one the HTTP library set on the connection (its host-name
// check).
int ChainVerifyCallback(X509_STORE_CTX* ctx, void* /*arg*/) {
    // The callback must be set before X509_verify_cert, which calls it while it runs.
    X509_STORE_CTX_set_verify_cb(ctx, &PerCertificateCallback);
    return X509_verify_cert(ctx);
}

// Puts a heap copy of `fn` on the context, which then owns it until FreeVerifyFn runs. The
// caller's function object may go away after the call.
void InstallVerificationCallback(boost::asio::ssl::context& ctx, const verify_fn_t& fn) {
    SSL_CTX* native = ctx.native_handle();
    // SSL_CTX_set_ex_data does not free the value it replaces, so a callback from an earlier
    // installation is deleted here. On a fresh context the slot is null and the delete does
    // nothing.
    delete static_cast<verify_fn_t*>(SSL_CTX_get_ex_data(native, VerifyFnIndex()));
    SSL_CTX_set_ex_data(native, VerifyFnIndex(), new verify_fn_t(fn));
    SSL_CTX_set_cert_verify_callback(native, &ChainVerifyCallback, nullptr);
}

// The URI's host without the brackets of an IPv6 address.
std::string HostOf(const web::uri& uri) {
    std::string host = uri.host();
    // The size test comes first because front() and back() need a non-empty string. "[::1]" has 5
    // characters, so substr(1, 3) gives "::1".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    return host;
}

// Addresses and names need different OpenSSL checks, since X509_check_host compares DNS names and
// not IP entries. The checks can also return negative error codes, so only exactly 1 counts as a
// match.
bool MatchesHost(X509* cert, const std::string& host) {
    if (io::net::IsIPv6Address(host)) {
        // A zone id is local to this machine and is cut off before the comparison: "fe80::1%eth0"
        // is checked as "fe80::1". Without a '%', find returns npos and substr keeps the whole
        // text.
        return X509_check_ip_asc(cert, host.substr(0, host.find('%')).c_str(), 0) == 1;
    }
    if (io::net::IsIPv4Address(host)) {
        return X509_check_ip_asc(cert, host.c_str(), 0) == 1;
    }
    return X509_check_host(cert, host.data(), host.size(), 0, nullptr) == 1;
}

// Runs once per callback from OpenSSL, where depth 0 is the server's own certificate and higher
// depths are its issuers. The host name is compared at depth 0 only, while revocation is checked
// at every depth that gets that far.
bool VerifyDefault(const std::string& host, bool preverified, boost::asio::ssl::verify_context& verify) {
    X509_STORE_CTX* ctx = verify.native_handle();
    const int depth = X509_STORE_CTX_get_error_depth(ctx);
    // A failure at an issuer does not stop the walk here, but its error code stays in the store
    // context. A later call with `preverified` true then meets the test below and fails. A failure
    // at depth 0 is refused at once.
    if (!preverified) {
        return depth > 0;
    }
    if (X509_STORE_CTX_get_error(ctx) != X509_V_OK) {
        return false;
    }
    if (depth > 0) {
        return CCertUtils::CheckHostRevocation(verify, host);
    }
    // The name check comes before the revocation check, so a certificate for another host is
    // refused without asking for its revocation.
    if (!MatchesHost(X509_STORE_CTX_get_current_cert(ctx), host)) {
        io::net::net_section().error("Certificate hostname verification for host [{}] failed", host);
        return false;
    }
    return CCertUtils::CheckHostRevocation(verify, host);
}

void UseDefaultTrustedCertificates(web::http::client::http_client_config& config, const std::string& host) {
    // The lambda runs when the client sets up a TLS context, after this function has returned, so
    // `host` is captured by value.
    config.set_ssl_context_callback([host](boost::asio::ssl::context& ctx) {
        ApplyProtocolFloor(ctx);
        InstallVerificationCallback(ctx, [host](bool preverified, boost::asio::ssl::verify_context& verify) {
            return VerifyDefault(host, preverified, verify);
        });
    });
}

// The depth-0 check of a pinned first certificate or thumbprint: every issuer passes.
bool IsPinnedServer(boost::asio::ssl::verify_context& verify, const CX509CertBlob& pinned) {
    if (X509_STORE_CTX_get_error_depth(verify.native_handle()) > 0) {
        return true;
    }
    // OpenSSL's verdict is not consulted for a pinned server; the decision is whether the first
    // presented certificate has the same DER bytes as `pinned`.
    const std::vector<CX509CertBlob> presented = CCertUtils::GetChainFromContext(verify);
    // The empty test guards front(). An uninitialized blob makes the comparison throw instead of
    // returning a result.
    if (presented.empty() || presented.front() != pinned) {
        io::net::net_section().error(
            "Invalid server certificate:\n{}",
            presented.empty() ? std::string() : CCertUtils::CertificateToPem(presented.front()));
        return false;
    }
    return true;
}

// Tries the server once with the chain and picks one of three results: add the chain to the
// context's trust, pin its first certificate, or throw. That connection is made inside this call,
// before any request is sent and before the caller sets the time-out on `config`.
void UseCustomTrustedCertificateChain(const web::uri& uri, web::http::client::http_client_config& config,
                                      const std::vector<CX509CertBlob>& chain) {
    const std::string host = HostOf(uri);
    io::net::net_section().message("Registering custom certificate for [{}]. Chain length: [{}]", host,
                                   std::to_string(chain.size()));
    // A URI that names no port has port() 0, which becomes the HTTPS default 443.
    const io::net::CNetworkEndpoint endpoint(host, uri.port() > 0 ? uri.port() : 443);
    const SHostCertificateInfo info = CCertUtils::RetrieveHostCertificate(endpoint, chain);
    if (info.isVerified) {
        io::net::net_section().message("OpenSSL chain verification succeeded");
        // OpenSSL can verify the server with the chain, so the certificates are added and no
        // callback is installed. The connections keep the per-certificate check that the HTTP
        // library sets.
        config.set_ssl_context_callback([chain](boost::asio::ssl::context& ctx) {
            ApplyProtocolFloor(ctx);
            CCertUtils::AddCertificateChain(ctx, chain);
        });
        return;
    }
    // With an empty chain there is nothing to pin, and front() must not be called on it. Otherwise
    // the server's certificate has to equal the first one of the chain, so the order in `chain`
    // matters.
    if (chain.empty() || info.certificate != chain.front()) {
        io::net::net_section().error("Invalid server certificate:\n{}",
                                     CCertUtils::CertificateToPem(info.certificate));
        throw exc::runtime_exc_t("Unknown server certificate");
    }
    io::net::net_section().message("OpenSSL chain verification failed, but server certificate is valid");
    // Only the first certificate is kept for the handshakes; the rest of the chain plays no part
    // on this path.
    const CX509CertBlob pinned = chain.front();
    config.set_ssl_context_callback([pinned](boost::asio::ssl::context& ctx) {
        ApplyProtocolFloor(ctx);
        InstallVerificationCallback(ctx, [pinned](bool, boost::asio::ssl::verify_context& verify) {
            return IsPinnedServer(verify, pinned);
        });
    });
}

bool IsRegisteredServer(boost::asio::ssl::verify_context& verify) {
    if (X509_STORE_CTX_get_error_depth(verify.native_handle()) > 0) {
        return true;
    }
    const std::vector<CX509CertBlob> presented = CCertUtils::GetChainFromContext(verify);
    // When no certificate was presented, at(0) throws std::out_of_range. PerCertificateCallback
    // catches it, logs it and refuses the connection.
    const auto cert = crypto::openssl::CX509::CreateFromDer(presented.at(0).GetBytes());
    bool known = false;
    {
        // Handshakes may run on several I/O threads while another thread registers a thumbprint,
        // so the lookup takes the lock. The block ends before the log line is written.
        std::lock_guard<std::mutex> lock(ThumbprintLock());
        known = Thumbprints().count(cert->GetSha1Thumbprint()) != 0;
    }
    if (!known) {
        io::net::net_section().error("Invalid server certificate:\n{}", cert->ToPem());
    }
    return known;
}

void UseCustomTrustedCertificate(web::http::client::http_client_config& config) {
    config.set_ssl_context_callback([](boost::asio::ssl::context& ctx) {
        ApplyProtocolFloor(ctx);
        InstallVerificationCallback(
            ctx, [](bool, boost::asio::ssl::verify_context& verify) { return IsRegisteredServer(verify); });
    });
}

void SetTimeout(web::http::client::http_client_config& config, int64_t timeoutSec) {
    // The client takes a chrono duration; 30 seconds become 30000000 microseconds.
    config.set_timeout(std::chrono::microseconds(timeoutSec * 1000000));
}

}  // namespace

void ApplyProtocolFloor(boost::asio::ssl::context& ctx) {
    long options = SSL_OP_NO_SSLv3;
    if (!CCommonLibCtx::Instance()->GetLegacyTlsAllowed()) {
        options |= SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1;
    }
    // SSL_CTX_set_options adds bits to those already set, so options placed on the context earlier
    // stay in force.
    SSL_CTX_set_options(ctx.native_handle(), options);
}

void ConfigureServerCertificateTrust(web::http::client::http_client_config& config, bool validate,
                                     const web::uri& uri,
                                     const boost::optional<std::vector<CX509CertBlob>>& trustedChain,
                                     int64_t timeoutSec) {
    // Returning here also skips the trusted chain, so the server is not contacted during
    // configuration.
    if (!validate) {
        config.set_validate_certificates(false);
        return;
    }
    if (trustedChain) {
        UseCustomTrustedCertificateChain(uri, config, *trustedChain);
    } else {
        UseDefaultTrustedCertificates(config, HostOf(uri));
    }
    SetTimeout(config, timeoutSec);
}

void ConfigureServerCertificateTrustByThumbprint(web::http::client::http_client_config& config, bool validate,
                                                 const web::uri& uri,
                                                 const boost::optional<std::string>& thumbprint,
                                                 int64_t timeoutSec) {
    // With validation off the thumbprint is neither parsed nor registered, so even a malformed one
    // raises no error.
    if (!validate) {
        config.set_validate_certificates(false);
        return;
    }
    if (thumbprint) {
        const auto bytes = util::hex_to_bytes(*thumbprint);
        // A SHA-1 digest has 20 bytes, which is 40 hex digits. The check comes before the
        // insertion, so a text of another length never enters the registry.
        if (bytes->size() != 20) {
            throw exc::runtime_exc_t("Invalid certificate thumbprint size: %1 (%2)",
                                     std::to_string(bytes->size()), *thumbprint);
        }
        {
            std::lock_guard<std::mutex> lock(ThumbprintLock());
            // The set holds the text and not the decoded bytes, so IsRegisteredServer compares
            // strings. Registering the same text twice leaves one entry.
            Thumbprints().insert(*thumbprint);
        }
        UseCustomTrustedCertificate(config);
    } else {
        UseDefaultTrustedCertificates(config, HostOf(uri));
    }
    SetTimeout(config, timeoutSec);
}

void ValidateServerCertificate(const web::uri& uri, const boost::optional<std::string>& thumbprint,
                               int64_t timeoutSec) {
    const std::string shown = thumbprint ? *thumbprint : std::string("undefined");
    logging::trace_t trace(io::net::net_section(), "Validating certificate. Endpoint: [" + uri.to_string() +
                                                       "]. Thumbprint: [" + shown + "]");
    try {
        web::http::client::http_client_config config;
        ConfigureServerCertificateTrustByThumbprint(config, true, uri, thumbprint, timeoutSec);
        web::http::client::http_client client(uri, config);
        // get() blocks until the response headers arrive and rethrows a failure of the request,
        // including a refused handshake. The status code is not looked at, so a 404 also counts as
        // success.
        client.request(web::http::methods::HEAD).get();
        trace.close();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to validate certificate. Endpoint: [" + uri.to_string() +
                                    "]. Thumbprint: [" + shown + "]",
                                e);
    }
}

}  // namespace ssl
}  // namespace netlib
