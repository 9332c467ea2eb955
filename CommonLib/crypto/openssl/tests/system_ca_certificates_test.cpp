// The extra trusted certificates: what they add to a context's store, snapshots, and that the
// HTTP client library's own TLS contexts get them through SSL_CTX_set_default_verify_paths.
#include <cstdlib>
#include <fstream>
#include <string>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include "CommonLib/crypto/openssl/system_ca_certificates.h"
#include "CommonLib/crypto/openssl/tests/tls_test_support.h"

// Last: it defines a macro U that clashes with template parameters of the headers above.
#include <cpprest/http_client.h>

namespace {

namespace ossl = crypto::openssl;

// OpenSSL's default CA file pointed at an empty file while the object lives, so that loading the
// defaults stays cheap (the system bundle holds over a hundred certificates).
class empty_default_ca_file_t {
public:
    empty_default_ca_file_t() {
        const char* old = std::getenv("SSL_CERT_FILE");
        had_ = old != nullptr;
        old_ = had_ ? old : "";
        std::ofstream(folder_.path() + "/cert.pem").close();
        ::setenv("SSL_CERT_FILE", (folder_.path() + "/cert.pem").c_str(), 1);
    }
    ~empty_default_ca_file_t() {
        if (had_) {
            ::setenv("SSL_CERT_FILE", old_.c_str(), 1);
        } else {
            ::unsetenv("SSL_CERT_FILE");
        }
    }

private:
    test_support::temp_folder_t folder_{"kavor empty ca file"};
    bool had_ = false;
    std::string old_;
};

// The certificates held by the store of a context loaded by the system routine without any
// system location (so only OpenSSL's defaults and the extras).
int CertificatesAfterLoading() {
    SSL_CTX* ctx = SSL_CTX_new(TLS_method());
    EXPECT_EQ(ossl::LoadSystemCaCertificates(ctx, {}), 1);
    int count = 0;
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(SSL_CTX_get_cert_store(ctx));
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        count += X509_OBJECT_get_type(sk_X509_OBJECT_value(objects, i)) == X509_LU_X509 ? 1 : 0;
    }
    SSL_CTX_free(ctx);
    return count;
}

TEST(ExtraTrustedCertificates, AGarbageTextIsSkippedAndTheCertificateAdded) {
    const empty_default_ca_file_t empty_defaults;
    auto& extras = ossl::CExtraTrustedCertificates::Instance();
    const int before = CertificatesAfterLoading();
    const auto snapshot = extras.GetCertificates();
    const size_t texts = snapshot->size();
    const test_support::TestCa ca("Kavor Extra CA");
    extras.AddCertificate("-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n");
    extras.AddCertificate(ca.Cert().Pem());
    EXPECT_TRUE(extras.HasCertificates());
    EXPECT_EQ(snapshot->size(), texts);
    EXPECT_EQ(extras.GetCertificates()->size(), texts + 2);
    EXPECT_EQ(CertificatesAfterLoading(), before + 1);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(ExtraTrustedCertificates, ReachTheHttpClientLibrarysContexts) {
    const empty_default_ca_file_t empty_defaults;
    const test_support::TestCa ca("Kavor Web CA");
    const test_support::TestIdentity leaf = ca.IssueIdentity(test_support::pki_t::ServerSpec("web"));
    test_support::temp_folder_t folder("kavor web");
    leaf.cert.WritePem(folder.path() + "/cert.pem");
    leaf.key.WritePrivatePem(folder.path() + "/key.pem");
    // s_server picks a free port itself and names it in its "ACCEPT host:port" line once it
    // listens: a port probed and let go here could be taken by a parallel test meanwhile.
    test_support::openssl_child_t server({"s_server", "-accept", "127.0.0.1:0", "-cert",
                                          folder.path() + "/cert.pem", "-key", folder.path() + "/key.pem",
                                          "-www"});
    const std::string listening = server.WaitForLineAfter("ACCEPT 127.0.0.1:");
    ASSERT_FALSE(listening.empty()) << server.Output();
    const int port = std::stoi(listening);

    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";
    const auto get = [&] {
        web::http::client::http_client client(utility::conversions::to_string_t(url));
        return client.request(web::http::methods::GET).get().status_code();
    };
    EXPECT_THROW(get(), web::http::http_exception);
    ossl::CExtraTrustedCertificates::Instance().AddCertificate(ca.Cert().Pem());
    EXPECT_EQ(get(), web::http::status_codes::OK);
}

}  // namespace
