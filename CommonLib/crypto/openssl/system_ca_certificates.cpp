#include "CommonLib/crypto/openssl/system_ca_certificates.h"

#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <sys/stat.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/range_cast.h"

namespace crypto {
namespace openssl {

namespace {

bool PathExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

using default_verify_paths_t = int (*)(SSL_CTX*);

default_verify_paths_t LibraryDefaultVerifyPaths() {
    // The next definition after this program's own: libssl's, of the version OpenSSL 3 exports.
    static const default_verify_paths_t function = reinterpret_cast<default_verify_paths_t>(
        dlvsym(RTLD_NEXT, "SSL_CTX_set_default_verify_paths", "OPENSSL_3.0.0"));
    return function;
}

void AddExtraCertificates(SSL_CTX* ctx) {
    const CExtraTrustedCertificates& extras = CExtraTrustedCertificates::Instance();
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    if (!extras.HasCertificates() || store == nullptr) {
        return;
    }
    // A garbage text leaves its PEM errors queued; they must not surface in a later failure.
    ERR_set_mark();
    try {
        const auto texts = extras.GetCertificates();
        for (const std::string& text : *texts) {
            BIO* bio = BIO_new_mem_buf(text.data(), range_cast<int>(text.size()));
            if (bio == nullptr) {
                continue;
            }
            if (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
                X509_STORE_add_cert(store, cert);
                X509_free(cert);
            }
            BIO_free(bio);
        }
    } catch (const std::exception&) {
        // Extras are best effort: the context keeps what was loaded so far.
    }
    ERR_pop_to_mark();
}

}  // namespace

const std::vector<SCaLocation>& GetSystemCaLocations() {
    static const std::vector<SCaLocation> locations = {
        {"/etc/pki/tls/certs/ca-bundle.crt", false},
        {"/var/lib/ca-certificates/ca-bundle.pem", false},
        {"/etc/ssl/certs", true},
    };
    return locations;
}

int CallLibraryDefaultVerifyPaths(SSL_CTX* ctx) {
    const default_verify_paths_t function = LibraryDefaultVerifyPaths();
    return function != nullptr ? function(ctx) : 0;
}

int LoadSystemCaCertificates(SSL_CTX* ctx, const std::vector<SCaLocation>& locations) {
    int result = 0;
    bool loaded = false;
    for (const SCaLocation& location : locations) {
        if (PathExists(location.path)) {
            result = location.isDirectory
                         ? SSL_CTX_load_verify_locations(ctx, nullptr, location.path.c_str())
                         : SSL_CTX_load_verify_locations(ctx, location.path.c_str(), nullptr);
            loaded = true;
            break;
        }
    }
    if (!loaded) {
        result = CallLibraryDefaultVerifyPaths(ctx);
    }
    if (result == 1) {
        result = CallLibraryDefaultVerifyPaths(ctx);
    }
    if (result == 1) {
        AddExtraCertificates(ctx);
    }
    return result;
}

int LoadSystemCaCertificates(SSL_CTX* ctx) {
    return LoadSystemCaCertificates(ctx, GetSystemCaLocations());
}

CExtraTrustedCertificates& CExtraTrustedCertificates::Instance() {
    static CExtraTrustedCertificates instance;
    return instance;
}

CExtraTrustedCertificates::CExtraTrustedCertificates()
    : list_(boost::make_shared<std::vector<std::string>>()) {}

boost::shared_ptr<std::vector<std::string>> CExtraTrustedCertificates::GetCertificates() const {
    boost::mutex::scoped_lock lock(mutex_);
    return list_;
}

void CExtraTrustedCertificates::AddCertificate(const std::string& pem) {
    boost::mutex::scoped_lock lock(mutex_);
    auto list = boost::make_shared<std::vector<std::string>>(*list_);
    list->push_back(pem);
    list_ = list;
    hasCertificates_.store(true);
}

}  // namespace openssl
}  // namespace crypto

// The process's entry point of this name: every caller outside LoadSystemCaCertificates, the
// HTTP client library's contexts included, gets the system store and the extra certificates.
extern "C" __attribute__((visibility("default"))) int SSL_CTX_set_default_verify_paths(SSL_CTX* ctx) {
    return crypto::openssl::LoadSystemCaCertificates(ctx);
}
