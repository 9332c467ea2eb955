#include <sys/stat.h>

#include <openssl/x509_vfy.h>

#include <cstdio>
#include <functional>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/crypto/openssl/system_ca_certificates.h"
#include "NetLib/netlib/ssl/cert_utils.h"
#include "tests/support/file_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"
#include "tests/support/what_of.h"

namespace {

using netlib::ssl::CCertUtils;
using netlib::ssl::CX509CertBlob;
using test_support::what_of;

boost::asio::ssl::context new_client_context() {
    return boost::asio::ssl::context(boost::asio::ssl::context::tls_client);
}

// Whether the context's store holds the certificate itself (loaded, not looked up on demand).
bool context_holds(boost::asio::ssl::context& ctx, const test_support::TestCert& cert) {
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(SSL_CTX_get_cert_store(ctx.native_handle()));
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        X509* held = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
        if (held != nullptr && X509_cmp(held, cert.Get()) == 0) {
            return true;
        }
    }
    return false;
}

// Whether `leaf` verifies against the context's store (also through a hashed folder).
bool context_verifies(boost::asio::ssl::context& ctx, const test_support::TestCert& leaf) {
    X509_STORE_CTX* store_ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(store_ctx, SSL_CTX_get_cert_store(ctx.native_handle()), leaf.Get(), nullptr);
    const bool verified = X509_verify_cert(store_ctx) == 1;
    X509_STORE_CTX_free(store_ctx);
    return verified;
}

CX509CertBlob blob_of(const test_support::TestCert& cert) {
    return CX509CertBlob(cert.Der());
}

TEST(CertUtils, LoadDefaultCaLocationsLoadsOnlyTheFirstLocationThatExists) {
    test_support::temp_folder_t folder("kavor ca locations");
    const test_support::TestCa bundle_ca("Bundle CA");
    const test_support::TestCa folder_ca("Folder CA");
    const auto bundle_leaf = bundle_ca.Issue(test_support::TestKey::Ec(), test_support::CertSpec());
    const auto folder_leaf = folder_ca.Issue(test_support::TestKey::Ec(), test_support::CertSpec());
    bundle_ca.Cert().WritePem(folder.path() + "/bundle.pem");
    ASSERT_EQ(::mkdir((folder.path() + "/hashed").c_str(), 0700), 0);
    char hash[16];
    snprintf(hash, sizeof(hash), "%08lx.0", X509_subject_name_hash(folder_ca.Cert().Get()));
    folder_ca.Cert().WritePem(folder.path() + "/hashed/" + hash);

    const std::vector<crypto::openssl::SCaLocation> bundle_first = {{folder.path() + "/missing.crt", false},
                                                                    {folder.path() + "/bundle.pem", false},
                                                                    {folder.path() + "/hashed", true}};
    auto ctx = new_client_context();
    CCertUtils::LoadDefaultCaLocations(ctx, bundle_first);
    EXPECT_TRUE(context_verifies(ctx, bundle_leaf));
    EXPECT_FALSE(context_verifies(ctx, folder_leaf));

    const std::vector<crypto::openssl::SCaLocation> folder_only = {{folder.path() + "/missing.crt", false},
                                                                   {folder.path() + "/hashed", true}};
    auto folder_ctx = new_client_context();
    CCertUtils::LoadDefaultCaLocations(folder_ctx, folder_only);
    EXPECT_TRUE(context_verifies(folder_ctx, folder_leaf));
    EXPECT_FALSE(context_verifies(folder_ctx, bundle_leaf));
}

TEST(CertUtils, LoadDefaultCaLocationsFailsOnAFolderWhereABundleFileIsExpected) {
    test_support::temp_folder_t folder("kavor ca locations");
    const test_support::TestCa ca("Hashed CA");
    ASSERT_EQ(::mkdir((folder.path() + "/bundle.crt").c_str(), 0700), 0);
    auto ctx = new_client_context();
    const std::string what = what_of([&] {
        CCertUtils::LoadDefaultCaLocations(ctx,
                                           {{folder.path() + "/bundle.crt", false}, {folder.path(), true}});
    });
    EXPECT_EQ(what.rfind("load_verify_file", 0), 0u) << what;
}

TEST(CertUtils, LoadDefaultCaLocationsWithoutAnyLocationTakesTheDefaultVerifyPaths) {
    test_support::temp_folder_t folder("kavor ca locations");
    // Extra trusted certificates reach a context only through the default verify paths.
    const test_support::TestCa extra("Extra trusted CA of the default paths");
    crypto::openssl::CExtraTrustedCertificates::Instance().AddCertificate(extra.Cert().Pem());
    auto ctx = new_client_context();
    CCertUtils::LoadDefaultCaLocations(
        ctx, {{folder.path() + "/none.crt", false}, {folder.path() + "/none", true}});
    EXPECT_TRUE(context_holds(ctx, extra.Cert()));
}

TEST(CertUtils, AddCertificateAuthorityAddsEveryCertificateAndWarnsOfOneAlreadyThere) {
    const test_support::TestCa first("First CA");
    const test_support::TestCa second("Second CA");
    auto ctx = new_client_context();
    {
        test_support::log_capture_t capture;
        CCertUtils::AddCertificateAuthority(ctx, first.Cert().Pem() + second.Cert().Pem());
        EXPECT_EQ(capture.bodies().find("Cannot add"), std::string::npos);
    }
    EXPECT_TRUE(context_holds(ctx, first.Cert()));
    EXPECT_TRUE(context_holds(ctx, second.Cert()));

    const test_support::TestCa third("Third CA");
    test_support::log_capture_t capture;
    CCertUtils::AddCertificateAuthority(ctx, second.Cert().Pem() + third.Cert().Pem());
    EXPECT_NE(capture.bodies().find("WARN|Cannot add certificate authority: [cert already in hash table]\n"),
              std::string::npos)
        << capture.bodies();
    EXPECT_TRUE(context_holds(ctx, third.Cert()));
}

TEST(CertUtils, AddCertificateAuthorityRejectsATextWithoutCertificate) {
    auto ctx = new_client_context();
    EXPECT_EQ(what_of([&] { CCertUtils::AddCertificateAuthority(ctx, "no certificate here"); }),
              "Failed to register certificate: [no start line]");
}

TEST(CertUtils, AddCertificateChainAddsEachBlobAndNamesTheChainOnFailure) {
    const test_support::TestCa root("Chain root");
    const test_support::TestCa sub = root.IssueSubCa("Chain sub");
    auto ctx = new_client_context();
    CCertUtils::AddCertificateChain(ctx, {});
    CCertUtils::AddCertificateChain(ctx, {blob_of(sub.Cert()), blob_of(root.Cert())});
    EXPECT_TRUE(context_holds(ctx, sub.Cert()));
    EXPECT_TRUE(context_holds(ctx, root.Cert()));

    const std::string what = what_of([&] {
        CCertUtils::AddCertificateChain(ctx, {CX509CertBlob(std::vector<unsigned char>{1, 2, 3})});
    });
    EXPECT_EQ(what.rfind("Failed to register certificate: [", 0), 0u) << what;
    EXPECT_NE(what.find("Failed to register certificate chain: [{}]"), std::string::npos) << what;
}

TEST(CertUtils, CertificateToPemOfWholeLinesHasNoEmptyLineAndComesBack) {
    // The DER length follows the length of the common name and, by a byte or two, the ECDSA
    // signature's; going through the 48 lengths a few times meets one that fills whole Base64
    // lines of 64 characters.
    const test_support::TestCa ca("Pem CA");
    for (size_t attempt = 0; attempt < 480; ++attempt) {
        test_support::CertSpec spec;
        spec.common_name = std::string(1 + attempt % 48, 'n');
        const auto cert = ca.Issue(test_support::TestKey::Ec(), spec);
        if (cert.Der().size() % 48 != 0) {
            continue;
        }
        const std::string pem = CCertUtils::CertificateToPem(blob_of(cert));
        EXPECT_EQ(pem.find("\n\n"), std::string::npos) << pem;
        EXPECT_EQ(pem, cert.Pem());
        EXPECT_TRUE(CCertUtils::CertificateFromPem(pem) == blob_of(cert));
        auto ctx = new_client_context();
        CCertUtils::AddCertificateAuthority(ctx, pem);
        EXPECT_TRUE(context_holds(ctx, cert));
        return;
    }
    FAIL() << "no certificate of a DER length that is a multiple of 48";
}

TEST(CertUtils, PemFormsOfSmallBlobs) {
    EXPECT_EQ(CCertUtils::CertificateToPem(CX509CertBlob(std::vector<unsigned char>())),
              "-----BEGIN CERTIFICATE-----\n\n-----END CERTIFICATE-----\n");
    EXPECT_EQ(CCertUtils::CertificateToPem(CX509CertBlob(std::vector<unsigned char>{'a', 'b', 'c', 'd'})),
              "-----BEGIN CERTIFICATE-----\nYWJjZA==\n-----END CERTIFICATE-----\n");
    // Decoding stops at a character outside the alphabet.
    EXPECT_EQ(
        CCertUtils::CertificateFromPem("-----BEGIN CERTIFICATE-----\nYWJj ZA==\n-----END CERTIFICATE-----\n")
            .GetBytes(),
        (std::vector<unsigned char>{'a', 'b', 'c'}));
}

TEST(CertUtils, BlobsWithoutBytesAreNotInitialized) {
    const CX509CertBlob none;
    const CX509CertBlob empty(std::vector<unsigned char>{});
    EXPECT_TRUE(empty == CX509CertBlob(std::vector<unsigned char>{}));
    EXPECT_TRUE(empty != CX509CertBlob(std::vector<unsigned char>{0}));
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { (void)(none == empty); }, [&] { (void)(empty != none); },
             [&] { CCertUtils::CopyCertificate(none); }, [&] { CCertUtils::CertificateToPem(none); }}) {
        EXPECT_EQ(what_of(call), "Certificate is not initialized");
    }
}

TEST(CertUtils, CopyCertificateOwnsItsBytes) {
    auto bytes = std::make_shared<std::vector<unsigned char>>(std::vector<unsigned char>{1, 2, 3});
    const CX509CertBlob source(bytes);
    const CX509CertBlob shared = source;
    const CX509CertBlob copy = CCertUtils::CopyCertificate(source);
    (*bytes)[0] = 9;
    EXPECT_EQ(copy.GetBytes(), (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_EQ(shared.GetBytes(), (std::vector<unsigned char>{9, 2, 3}));
}

TEST(CertUtils, GetChainFromContextGivesTheBuiltChainLeafFirst) {
    const test_support::TestCa root("Context root");
    const test_support::TestCa sub = root.IssueSubCa("Context sub");
    const auto leaf = sub.Issue(test_support::TestKey::Ec(), test_support::CertSpec());
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, root.Cert().Get());
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    sk_X509_push(untrusted, sub.Cert().Get());
    X509_STORE_CTX* store_ctx = X509_STORE_CTX_new();

    {
        boost::asio::ssl::verify_context unbuilt(store_ctx);
        EXPECT_EQ(what_of([&] { CCertUtils::GetChainFromContext(unbuilt); }),
                  "Failed to retrieve chain from context");
    }
    X509_STORE_CTX_init(store_ctx, store, leaf.Get(), untrusted);
    ASSERT_EQ(X509_verify_cert(store_ctx), 1);
    boost::asio::ssl::verify_context verify(store_ctx);
    const auto chain = CCertUtils::GetChainFromContext(verify);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[0].GetBytes(), leaf.Der());
    EXPECT_EQ(chain[1].GetBytes(), sub.Cert().Der());
    EXPECT_EQ(chain[2].GetBytes(), root.Cert().Der());

    X509_STORE_CTX_free(store_ctx);
    sk_X509_free(untrusted);
    X509_STORE_free(store);
}

}  // namespace
