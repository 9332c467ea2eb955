/*
 * Fills the trust store of a TLS context and converts certificates between DER blobs, PEM text and
 * OpenSSL's objects. Chains go in blob by blob: each is turned into PEM and parsed back by
 * AddCertificateAuthority, which alone does the duplicate check. Error texts come from OpenSSL's
 * per-thread error queue, so the code empties it around the calls whose errors it reads.
 */
#include "NetLib/netlib/ssl/cert_utils.h"

#include <sys/stat.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <stdexcept>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/base64.h"
#include "CommonLib/text/trimming_and_affixes.h"
#include "network/net_section.h"

namespace netlib {
namespace ssl {

namespace {

const char kPemBegin[] = "-----BEGIN CERTIFICATE-----";
const char kPemEnd[] = "-----END CERTIFICATE-----";

bool location_exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// Compares with each object in turn. The list is the store's own and is read without its lock, so
// no other thread may change the store meanwhile.
bool store_holds(X509_STORE* store, X509* cert) {
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        X509* held = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
        // The store holds CRLs as well, and for those X509_OBJECT_get0_X509 returns null.
        if (held != nullptr && X509_cmp(held, cert) == 0) {
            return true;
        }
    }
    return false;
}

// OpenSSL's reason text of a queued error code (the TLS error category's message).
std::string ssl_error_text(unsigned long code) {
    return boost::system::error_code(static_cast<int>(code), boost::asio::error::get_ssl_category())
        .message();
}

}  // namespace

void CCertUtils::LoadDefaultCaLocations(boost::asio::ssl::context& ctx) {
    LoadDefaultCaLocations(ctx, crypto::openssl::GetSystemCaLocations());
}

void CCertUtils::LoadDefaultCaLocations(boost::asio::ssl::context& ctx,
                                        const std::vector<crypto::openssl::SCaLocation>& locations) {
    for (const auto& location : locations) {
        if (!location_exists(location.path)) {
            continue;
        }
        if (location.isDirectory) {
            // This only registers the folder. OpenSSL looks files up there by subject-name hash
            // during verification, so store_holds does not see them beforehand.
            ctx.add_verify_path(location.path);
        } else {
            ctx.load_verify_file(location.path);
        }
        // The first existing location settles it: for a missing file, a folder and a bundle, only
        // the folder is used. If loading it throws, the later ones are not tried.
        return;
    }
    // Also reached with an empty list.
    ctx.set_default_verify_paths();
}

void CCertUtils::AddCertificateAuthority(boost::asio::ssl::context& ctx, const std::string& pem) {
    // Boost.Asio's add_certificate_authority, with the duplicate check that OpenSSL 3 no longer
    // makes itself: X509_STORE_add_cert accepts a certificate already in the store silently.
    ERR_clear_error();
    // The BIO reads the text in place without copying it, so `pem` must stay unchanged until the
    // loop ends.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  &BIO_free);
    X509_STORE* store = SSL_CTX_get_cert_store(ctx.native_handle());
    if (!bio || store == nullptr) {
        throw exc::runtime_exc_t("Failed to register certificate: [{}]", ssl_error_text(ERR_get_error()));
    }
    std::string duplicate;
    // `added` turns true after the first certificate, a skipped duplicate included, because
    // `continue` still runs the loop's increment. With A already held and B new, pass one skips A,
    // pass two adds B and pass three finds no further BEGIN line and ends the loop.
    for (bool added = false;; added = true) {
        std::unique_ptr<X509, decltype(&X509_free)> cert(
            PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), &X509_free);
        if (!cert) {
            const unsigned long error = ERR_get_error();
            // A missing start line means the end of the text only after at least one certificate;
            // on the first pass it is an error, as for an empty text. Certificates added before a
            // failure stay in the store.
            if (added && ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE) {
                break;
            }
            ERR_clear_error();
            throw exc::runtime_exc_t("Failed to register certificate: [{}]", ssl_error_text(error));
        }
        if (store_holds(store, cert.get())) {
            // Raised only to obtain OpenSSL's wording and taken off the queue at once, so the next
            // pass reads its own error. However many duplicates there are, one warning follows the
            // loop.
            ERR_raise(ERR_LIB_X509, X509_R_CERT_ALREADY_IN_HASH_TABLE);
            duplicate = ssl_error_text(ERR_get_error());
            continue;
        }
        // The store takes its own reference, so the unique_ptr may release this one.
        if (X509_STORE_add_cert(store, cert.get()) != 1) {
            const unsigned long error = ERR_get_error();
            ERR_clear_error();
            throw exc::runtime_exc_t("Failed to register certificate: [{}]", ssl_error_text(error));
        }
    }
    // Leftover entries could be mistaken for the failure of a later TLS call on this thread, since
    // SSL_get_error looks at the queue.
    ERR_clear_error();
    if (!duplicate.empty()) {
        io::net::net_section().warning("Cannot add certificate authority: [{}]", duplicate);
    }
}

void CCertUtils::AddCertificateChain(boost::asio::ssl::context& ctx,
                                     const std::vector<CX509CertBlob>& chain) {
    try {
        for (const auto& cert : chain) {
            // Blobs before a failing one remain trusted by the context; nothing is rolled back.
            AddCertificateAuthority(ctx, CertificateToPem(cert));
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(std::string("Failed to register certificate chain: [{}]"), e);
    }
}

std::string CCertUtils::CertificateToPem(const CX509CertBlob& cert) {
    const auto& bytes = cert.GetBytes();
    std::string body;
    util::base64_encode(reinterpret_cast<const char*>(bytes.data()), bytes.size(), body, 64, "\n");
    // The encoder ends a full last line with the separator as well; PEM wants none there.
    if (!body.empty() && body.back() == '\n') {
        // 48 bytes encode to exactly 64 characters, so a separator follows and is dropped here; 49
        // bytes encode to 68, and the last line of 4 has none.
        body.pop_back();
    }
    return std::string(kPemBegin) + "\n" + body + "\n" + kPemEnd + "\n";
}

CX509CertBlob CCertUtils::CertificateFromPem(const std::string& pem) {
    // Expects a single certificate with no text around it: only the two marker strings are cut
    // out, and all the rest goes to the decoder.
    const std::string body = util::str_replace_all(util::str_replace_all(pem, kPemBegin, ""), kPemEnd, "");
    std::vector<unsigned char> bytes;
    util::base64_decode(body.data(), body.size(), bytes);
    return CX509CertBlob(std::move(bytes));
}

std::vector<CX509CertBlob> CCertUtils::GetChainFromContext(boost::asio::ssl::verify_context& ctx) {
    // The chain still belongs to the context, so it is not freed here and the certificates are
    // copied out as DER.
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx.native_handle());
    const int count = chain == nullptr ? -1 : sk_X509_num(chain);
    if (count < 0) {
        throw exc::runtime_exc_t("Failed to retrieve chain from context");
    }
    std::vector<CX509CertBlob> result;
    result.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        X509* cert = sk_X509_value(chain, i);
        // With a null output, i2d_X509 only reports the length needed.
        const int length = i2d_X509(cert, nullptr);
        if (length < 0) {
            throw std::length_error("Failed to encode certificate of the chain");
        }
        std::vector<unsigned char> der(static_cast<size_t>(length));
        unsigned char* out = der.data();
        // i2d_X509 advances the pointer it is given, hence the separate `out`.
        i2d_X509(cert, &out);
        result.emplace_back(std::move(der));
    }
    return result;
}

CX509CertBlob CCertUtils::CopyCertificate(const CX509CertBlob& cert) {
    return CX509CertBlob(std::vector<unsigned char>(cert.GetBytes()));
}

}  // namespace ssl
}  // namespace netlib
