/*
 * Configures an OpenSSL context and runs TLS handshakes with it over byte devices. The setters and
 * loaders change the shared SSL_CTX, and a new connection takes its settings from there, so they
 * belong before the first handshake. Accept and Connect meet in Handshake, which ties a fresh
 * descriptor to the device, repeats the OpenSSL call until it succeeds or DescribeSslError throws,
 * and wraps the result as a TLS device. Refusals by the verifier travel as exceptions, become a 0
 * inside the OpenSSL callback and turn into exceptions again on the way out.
 */
#include "CommonLib/crypto/openssl/ssl_context.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>

#include <openssl/err.h>
#include <openssl/x509.h>

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/cert_verifyer.h"
#include "CommonLib/crypto/openssl/io_dev_bio.h"
#include "CommonLib/crypto/openssl/openssl_module.h"
#include "CommonLib/crypto/openssl/ssl_descriptor.h"
#include "CommonLib/crypto/openssl/ssl_exc.h"
#include "CommonLib/crypto/openssl/ssl_handshake_checker.h"
#include "CommonLib/crypto/openssl/ssl_info_collector.h"
#include "CommonLib/crypto/openssl/ssl_io_dev.h"
#include "CommonLib/errors/not_impl_exc.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/path_utils.h"
#include "CommonLib/logging/log_section.h"

namespace crypto {
namespace openssl {

namespace {

// SSLv3, TLS 1.0 and TLS 1.1 off; TLS 1.2 and 1.3 stay.
const uint64_t kRefusedProtocols = SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1;

// Follows symbolic links and accepts files and folders alike. Any stat failure counts as missing,
// including a path the process may not reach.
bool PathExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

CSslContext::CSslContext() {
    try {
        COpenSslModule::Instance();
        // This method negotiates the protocol version, so the old versions have to be switched off
        // by options further down.
        const SSL_METHOD* method = TLS_method();
        if (method == nullptr) {
            throw CSslExc("Version 3 of the SSL protocol is not supported by the OpenSSL libraries.");
        }
        context_ = SSL_CTX_new(method);
        if (context_ == nullptr) {
            throw CSslExc("Failed to create new SSL context.");
        }
    } catch (const std::exception& e) {
        // There is no handle to free on this path: both throws above happen while context_ is
        // still null.
        exc::rethrow_with_trace("Failed to initialize SSL context.", e);
    }
    // Adds to the option bits that OpenSSL sets by default rather than replacing them.
    SSL_CTX_set_options(context_, SSL_CTX_get_options(context_) | kRefusedProtocols);
}

CSslContext::~CSslContext() {
    try {
        if (context_ != nullptr) {
            SSL_CTX_free(context_);
        }
    } catch (const std::exception& e) {
        logging::general_section().error_with_exception("At ~CSslContext().", e);
    }
}

// OpenSSL resumes a session only under the id context it was made with. A server that asks for
// client certificates needs one, or attempts to resume fail.
void CSslContext::SetSessionIdContext() {
    // The handle value itself: unique among the contexts alive in the process.
    const SSL_CTX* handle = context_;
    unsigned char id[sizeof(handle)];
    static_assert(sizeof(id) == 8, "the session id context is the 8-byte handle value");
    // Copies the bytes of the pointer itself, not of the structure it points to.
    std::memcpy(id, &handle, sizeof(id));
    COpenSslModule::Instance()->CheckResult(SSL_CTX_set_session_id_context(context_, id, sizeof(id)),
                                            "Failed to set session Id context");
}

// The verifier must not be null, since the callback calls it without a test. OpenSSL keeps a raw
// pointer to this object, which is why the object has to stay alive during handshakes.
void CSslContext::SetVerifier(const boost::shared_ptr<SICertVerifyer>& verifier) {
    verifier_ = verifier;
    SSL_CTX_set_cert_verify_callback(context_, &CSslContext::VerifyCallback, this);
}

// SSL_VERIFY_PEER (1) with SSL_VERIFY_FAIL_IF_NO_PEER_CERT (2) arrives as 3 and passes unchanged;
// values from 0x80 up would become negative. The null argument concerns the per-certificate
// callback and leaves the one from SetVerifier in place. Connect sets its own mode on the
// connection, so this one matters for Accept.
void CSslContext::SetVerifyMode(uint8_t mode) {
    SSL_CTX_set_verify(context_, static_cast<int>(static_cast<int8_t>(mode)), nullptr);
}

// The caller must not free the store afterwards. The former store is released together with the
// certificates loaded into it, so this call belongs before the loading of trust anchors.
void CSslContext::SetCertStore(X509_STORE* store) {
    SSL_CTX_set_cert_store(context_, store);
}

// Set the certificate before its key: OpenSSL drops a key already present that does not match a
// new certificate.
void CSslContext::UseCertificate(X509* certificate) {
    if (SSL_CTX_use_certificate(context_, certificate) != 1) {
        throw CSslExc("can't use certificate from X509");
    }
}

void CSslContext::UseCertificateAsn1(int length, const unsigned char* der) {
    if (SSL_CTX_use_certificate_ASN1(context_, length, der) != 1) {
        throw CSslExc("can't use certificate from ANS1");
    }
}

// Only the first certificate of a PEM file is used; intermediate certificates behind it are not
// loaded.
void CSslContext::UseCertificateFile(const std::string& path, int type) {
    if (SSL_CTX_use_certificate_file(context_, path.c_str(), type) != 1) {
        throw CSslExc("can't use certificate from file '%1'", path);
    }
}

// When a certificate is already set, OpenSSL refuses a key that does not belong to it, so a
// mismatch shows up here and not at the handshake.
void CSslContext::UsePrivateKey(EVP_PKEY* key) {
    if (SSL_CTX_use_PrivateKey(context_, key) != 1) {
        throw CSslExc("can't use private key");
    }
}

void CSslContext::UsePrivateKeyFile(const std::string& path, int type) {
    if (SSL_CTX_use_PrivateKey_file(context_, path.c_str(), type) != 1) {
        // The reason may be null for a code without text, and a std::string must not be built from
        // null, hence the empty fallback below.
        const char* reason = ERR_reason_error_string(ERR_get_error());
        throw exc::runtime_exc_t("can't use private key from file: '%1', reason: '%2'", path,
                                 std::string(reason != nullptr ? reason : ""));
    }
}

void CSslContext::LoadDefaultCertificates() {
    if (LoadSystemCaCertificates(context_) != 1) {
        throw CSslExc("can't load default certificate");
    }
}

// OpenSSL looks certificates up in the folder by hashed file name when it needs them, so success
// here does not prove that a usable certificate is in it.
void CSslContext::LoadCertificatesFromDir(const std::string& path) {
    if (SSL_CTX_load_verify_locations(context_, nullptr, path.c_str()) != 1) {
        throw CSslExc("can't load certificate from dir '%1'", path);
    }
}

// Unlike a folder, the file is read at once, so a missing or unreadable one fails here.
void CSslContext::LoadCertificatesFromFile(const std::string& path) {
    if (SSL_CTX_load_verify_locations(context_, path.c_str(), nullptr) != 1) {
        throw CSslExc("can't load certificate from file '%1'", path);
    }
}

// The first existing location decides alone: if loading from it fails, the exception leaves and no
// later location is tried.
void CSslContext::LoadOsDefaultCaCertificates(bool log, const std::vector<SCaLocation>& locations) {
    try {
        for (const SCaLocation& location : locations) {
            if (!PathExists(location.path)) {
                continue;
            }
            if (log) {
                logging::general_section().message("Default CA certificates will be loaded from: %1",
                                                   location.path);
            }
            if (location.isDirectory) {
                LoadCertificatesFromDir(location.path);
            } else {
                LoadCertificatesFromFile(location.path);
            }
            return;
        }
        if (log) {
            logging::general_section().message("Default CA certificates will be loaded by openssl api");
        }
        LoadDefaultCertificates();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to load default verify certificates with os specific", e);
    }
}

// The sources add up in one trust store. With a missing path, a good folder and a broken file, the
// folder is loaded, the file costs one warning, and the system's locations still follow.
void CSslContext::LoadCaCertificates(const std::vector<std::string>& paths, bool log,
                                     const std::vector<SCaLocation>& locations) {
    for (const std::string& path : paths) {
        // The try sits inside the loop so that a bad path does not stop the ones after it.
        try {
            if (!CPathUtils::Exists(path)) {
                continue;
            }
            if (CPathUtils::IsDirectory(path)) {
                LoadCertificatesFromDir(path);
            } else {
                LoadCertificatesFromFile(path);
            }
            if (log) {
                logging::general_section().message("CA certificates was loaded from: %1", path);
            }
        } catch (const std::exception& e) {
            logging::general_section().warning_with_exception("Failed to load certificates from: %1", path,
                                                              e);
        }
    }
    // A failure here keeps the certificates loaded from paths.
    try {
        LoadOsDefaultCaCertificates(log, locations);
        if (log) {
            logging::general_section().message("CA certificates was loaded from OS specific paths");
        }
    } catch (const std::exception& e) {
        logging::general_section().warning_with_exception(
            "Failed to load CA certificates with os specific paths", e);
    }
}

// The verifier refuses by throwing. The exception must not unwind through OpenSSL's C code, so it
// is logged and returned as 0, which fails the verification.
int CSslContext::VerifyCallback(X509_STORE_CTX* store, void* context) {
    auto* self = static_cast<CSslContext*>(context);
    try {
        self->verifier_->Verify(store);
        return 1;
    } catch (const std::exception& e) {
        logging::general_section().error_with_exception("CSslContext:: verifier ex: ", e);
        return 0;
    }
}

void CSslContext::VerifyResumedPeer(SSL* ssl) {
    // A resumed handshake carries the peer's certificate of the session it resumes and runs no
    // verification: the verifier is asked again here, as it was asked at the full handshake, so
    // that what it would refuse now (a client certificate taken out of the store) is refused.
    if (!verifier_ || (SSL_get_verify_mode(ssl) & SSL_VERIFY_PEER) == 0) {
        // Without a verifier, or when the mode does not ask for a peer certificate, there is
        // nothing to repeat.
        return;
    }
    // This pointer is borrowed from the connection and must not be freed.
    X509* peer = SSL_get0_peer_certificate(ssl);
    if (peer == nullptr) {
        // A missing certificate is an error only if the mode demanded one: mode 1 lets the peer
        // pass, mode 3 throws.
        if ((SSL_get_verify_mode(ssl) & SSL_VERIFY_FAIL_IF_NO_PEER_CERT) != 0) {
            throw exc::runtime_exc_t("The resumed session has no peer certificate.");
        }
        return;
    }
    const std::unique_ptr<X509_STORE_CTX, void (*)(X509_STORE_CTX*)> store(X509_STORE_CTX_new(),
                                                                           &X509_STORE_CTX_free);
    // The tests run in this order because the store context must exist and be initialized before
    // anything is set on it. The ex data gives the verifier the way back to the connection, as in
    // a full handshake. The purpose names the peer's role, so a server checks for "ssl_client".
    if (!store ||
        X509_STORE_CTX_init(store.get(), SSL_CTX_get_cert_store(context_), peer,
                            SSL_get_peer_cert_chain(ssl)) != 1 ||
        X509_STORE_CTX_set_ex_data(store.get(), SSL_get_ex_data_X509_STORE_CTX_idx(), ssl) != 1 ||
        X509_STORE_CTX_set_default(store.get(), SSL_is_server(ssl) == 1 ? "ssl_client" : "ssl_server") != 1) {
        throw CSslExc("Failed to prepare the verification of the resumed session");
    }
    // Called directly, not by OpenSSL, so the 0 of a refusal has to be turned into an exception
    // here.
    if (VerifyCallback(store.get(), this) != 1) {
        throw exc::runtime_exc_t("The peer certificate of the resumed session was refused.");
    }
}

// Must run before SSL_connect, since the name travels in the client's first message. An empty name
// sends none.
void CSslContext::ApplyServerNameIndicationAsClient(CSslDescriptor& descriptor) {
    if (serverName_.empty()) {
        return;
    }
    try {
        if (SSL_set_tlsext_host_name(descriptor.Get(), serverName_.c_str()) != 1) {
            throw CSslExc("Failed set tlsext host name");
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to apply server name indication(%1) as client", serverName_, e);
    }
}

void CSslContext::ApplyServerNameIndicationAsServer(CSslDescriptor& /*descriptor*/) {
    if (serverName_.empty()) {
        return;
    }
    try {
        // Thrown inside the try so that the exception gets its trace line before it leaves.
        throw exc::CNotImplExc("CSslContext", "ApplyServerNameIndicationAsServer");
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to apply server name indication as server", e);
    }
}

void CSslContext::DescribeSslError(const std::string& message, int result, const CSslDescriptor& descriptor,
                                   BIO* bio) {
    // SSL_get_error also looks at the thread's error queue, so it must follow the failed call with
    // no other OpenSSL call between them.
    detail::DescribeSslFailure(SSL_get_error(descriptor.Get(), result), message, descriptor.Get(), bio, true);
}

boost::shared_ptr<CSslIoDev> CSslContext::Accept(const boost::shared_ptr<io::io_dev_t>& device,
                                                 bool allowPartial, bool waitPeerClose) {
    return Handshake(role_t::kServer, device, allowPartial, waitPeerClose);
}

boost::shared_ptr<CSslIoDev> CSslContext::Connect(const boost::shared_ptr<io::io_dev_t>& device,
                                                  bool allowPartial, bool waitPeerClose) {
    return Handshake(role_t::kClient, device, allowPartial, waitPeerClose);
}

// Prepares the connection, loops over the OpenSSL call, checks the peer, and returns the device
// only if all of that passed. Errors after the collector is created go through the one catch
// block, which adds the probable cause.
boost::shared_ptr<CSslIoDev> CSslContext::Handshake(role_t role,
                                                    const boost::shared_ptr<io::io_dev_t>& device,
                                                    bool allowPartial, bool waitPeerClose) {
    const bool server = role == role_t::kServer;
    const char* const message =
        server ? "Failed to accept SSL connection." : "Failed to establish SSL connection.";
    const auto descriptor = boost::make_shared<CSslDescriptor>(context_);
    SSL* ssl = descriptor->Get();
    // Created outside the try because the catch block reads it. It uses the connection owned by
    // the descriptor, which is declared earlier and so outlives it.
    CSslInfoCollector collector(ssl);
    try {
        const auto holder = CreateIoDevBio(device, allowPartial);
        if (server) {
            ApplyServerNameIndicationAsServer(*descriptor);
        } else {
            ApplyServerNameIndicationAsClient(*descriptor);
        }
        descriptor->SetBio(*holder);
        BIO* bio = descriptor->GetWriteBio();
        if (!server) {
            // The request for a stapled OCSP response is part of the client's first message, so it
            // has to be set before the loop.
            if (requestOcspStapling_) {
                SSL_set_tlsext_status_type(ssl, TLSEXT_STATUSTYPE_ocsp);
            }
            // The server's certificate is always verified: by the verifier when there is one,
            // otherwise against the trust store.
            SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
        }
        collector.CollectBefore();
        for (;;) {
            ERR_clear_error();  // SSL_get_error must not take an unrelated call's error for ours
            const int result = server ? SSL_accept(ssl) : SSL_connect(ssl);
            if (result == 1) {
                break;
            }
            // Returns only if the call should be repeated; otherwise it throws and ends the loop.
            DescribeSslError(message, result, *descriptor, bio);
        }
        if (server) {
            // The result is X509_V_OK also when the client sent no certificate, so demanding one
            // is up to the verify mode.
            const long verify = SSL_get_verify_result(ssl);
            if (verify != X509_V_OK) {
                throw CSslExc("Unable to verify host: %1", X509_verify_cert_error_string(verify));
            }
        }
        if (SSL_session_reused(ssl) == 1) {
            // Runs before the device is created, so the caller gets none for a refused peer.
            VerifyResumedPeer(ssl);
        }
        // The flag is inverted: the TLS device is told whether to move full counts, the caller
        // said whether partial ones are allowed.
        return boost::make_shared<CSslIoDev>(descriptor, !allowPartial, waitPeerClose);
    } catch (const std::exception& e) {
        // Has to come before the description and the failure reason, as both are drawn from the
        // collector.
        collector.CollectAfter();
        logging::general_section().warning(
            server ? "Failed to accept SSL connection: %1" : "Failed to establish SSL connection: %1",
            DescribeCertificates(collector));
        const std::string cause = CSslHandshakeChecker(&collector).GetFailureReason();
        if (server) {
            exc::rethrow_with_trace("Failed to accept SSL connection (%1).", cause, e);
        }
        // Reached for the client role only, as the server branch leaves by throwing.
        exc::rethrow_with_message("Failed to establish SSL connection (%1).", cause, e);
    }
}

// Each call makes a separate SSL_CTX, so settings on one context do not affect another.
boost::shared_ptr<CSslContext> MakeSslContext() {
    return boost::make_shared<CSslContext>();
}

}  // namespace openssl
}  // namespace crypto
