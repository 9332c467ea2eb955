// The trust anchors every TLS context of the process gets from the operating system, and the
// extra CA certificates the process registers at run time:
//
//   crypto::openssl::CExtraTrustedCertificates::Instance().AddCertificate(ca_pem);
//   LoadSystemCaCertificates(ctx);   // the system store, OpenSSL's defaults, then the extras
//
// The process's one SSL_CTX_set_default_verify_paths (system_ca_certificates.cpp) is
// LoadSystemCaCertificates, so TLS contexts of other libraries (cpprest's, Boost.Asio's) that
// ask OpenSSL for its default verify paths come here too. Every program linking the common
// library keeps that definition and exports it dynamically (the link options of kavor::common):
// shared libraries bind to it, and it reaches OpenSSL's own through dlvsym.
//
// The system store is the first that exists of the file "/etc/pki/tls/certs/ca-bundle.crt",
// the file "/var/lib/ca-certificates/ca-bundle.pem" and the folder "/etc/ssl/certs".
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include <openssl/ssl.h>

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

namespace crypto {
namespace openssl {

// One place of a CA store: a bundle file or a hashed folder.
struct SCaLocation {
    std::string path;
    bool isDirectory = false;
};

// The operating system's CA stores, in the order they are tried.
const std::vector<SCaLocation>& GetSystemCaLocations();

// Loads the first of `locations` that exists (stat, links followed) into `ctx`, or OpenSSL's
// default verify paths when none exists; then OpenSSL's default verify paths (compiled-in
// places, SSL_CERT_FILE, SSL_CERT_DIR); then, when both succeeded, every registered extra
// certificate into the context's store (texts that are not a PEM certificate are skipped, one
// already present is no error). Returns 1, or the failing OpenSSL call's result. Never throws.
int LoadSystemCaCertificates(SSL_CTX* ctx, const std::vector<SCaLocation>& locations);
// With the system's locations.
int LoadSystemCaCertificates(SSL_CTX* ctx);

// OpenSSL's own SSL_CTX_set_default_verify_paths, past the process's replacement.
int CallLibraryDefaultVerifyPaths(SSL_CTX* ctx);

// The process-wide, copy-on-write list of extra trusted CA certificates (PEM). Thread-safe:
// writers copy and replace the list under the mutex; readers take a snapshot under it.
class CExtraTrustedCertificates {
public:
    static CExtraTrustedCertificates& Instance();

    // Set by the first addition, never cleared; read without the lock.
    bool HasCertificates() const { return hasCertificates_.load(); }
    // The current list; later additions do not change it.
    boost::shared_ptr<std::vector<std::string>> GetCertificates() const;
    // Appends one text (not checked, duplicates kept). It reaches contexts that load the
    // default verify paths afterwards.
    void AddCertificate(const std::string& pem);

private:
    CExtraTrustedCertificates();

    std::atomic<bool> hasCertificates_{false};
    mutable boost::mutex mutex_;
    boost::shared_ptr<std::vector<std::string>> list_;  // guarded by mutex_
};

}  // namespace openssl
}  // namespace crypto
