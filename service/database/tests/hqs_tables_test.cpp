#include "service/database/hqs_tables.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/database/database.h"
#include "service/sqlitelib/tests/sqlite_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_certificates.h"
#include "tests/support/what_of.h"

namespace {

using test_support::sqlite3_tool;

test_support::TestIdentity make_identity(const std::string& name) {
    test_support::CertSpec spec;
    spec.common_name = name;
    return test_support::TestIdentity::SelfSigned(spec);
}

// Computed apart from the system's own certificate classes.
std::string sha1_fingerprint(const test_support::TestCert& cert) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(cert.Get(), EVP_sha1(), digest, &length);
    std::string text;
    char hex[3];
    for (unsigned int i = 0; i < length; ++i) {
        snprintf(hex, sizeof(hex), "%02X", digest[i]);
        text += hex;
    }
    return text;
}

class HqsTablesTest : public ::testing::Test {
protected:
    void SetUp() override { database::Initialize(path()); }
    std::string path() const { return folder_.path(); }

    test_support::sqlite_folder_t folder_;
};

TEST_F(HqsTablesTest, LastCertificateIsTheLatestAndOfEqualTimesTheOneStoredLast) {
    EXPECT_FALSE(database::LoadLastCertificate(path()));
    EXPECT_TRUE(database::LoadCertificates(path()).empty());

    const util::CDateTime stamp(1700000000);
    database::StoreCertificate(SHqsCertificate("first", "k1", stamp), path());
    database::StoreCertificate(SHqsCertificate("second", "k2", stamp), path());
    EXPECT_EQ(database::LoadLastCertificate(path())->certBytes, "second");

    database::StoreCertificate(SHqsCertificate("earlier", "k3", util::CDateTime(1600000000)), path());
    const auto last = database::LoadLastCertificate(path());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->certBytes, "second");
    EXPECT_EQ(last->keyBytes, "k2");
    EXPECT_EQ(last->timestamp, stamp);
    EXPECT_EQ(database::LoadCertificates(path()).size(), 3u);

    database::DeleteCertificates(path());
    EXPECT_FALSE(database::LoadLastCertificate(path()));
}

TEST_F(HqsTablesTest, CertificateXmlShowsTheThumbprintAndTheCertOnlyWhenAskedNeverTheKey) {
    const test_support::TestIdentity identity = make_identity("hqs client");
    const std::string key = identity.key.PrivatePem();
    test_support::log_capture_t capture;
    database::StoreCertificate(SHqsCertificate(identity.cert.Pem(), key, util::CDateTime(1700000000)),
                               path());
    const auto stored = database::LoadLastCertificate(path());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->keyBytes, key);

    const std::string thumbprint = sha1_fingerprint(identity.cert);
    ASSERT_EQ(thumbprint.size(), 40u);
    const std::string plain = CertificateToXml(*stored, false);
    EXPECT_EQ(plain, "<Certificate Timestamp=\"2023-11-14 22:13:20\" Thumbprint=\"" + thumbprint + "\" />");
    const std::string with_cert = CertificateToXml(*stored, true);
    EXPECT_EQ(with_cert.find("<Certificate Timestamp=\"2023-11-14 22:13:20\" Thumbprint=\"" + thumbprint +
                             "\" Cert=\"-----BEGIN CERTIFICATE-----"),
              0u)
        << with_cert;
    const std::string list = CertificateListToXml({*stored, *stored});
    EXPECT_EQ(list, "<CertificateList>" + plain + plain + "</CertificateList>");

    const std::string key_body = key.substr(key.find('\n') + 1, 40);
    for (const std::string& text : {plain, with_cert, list, capture.text()}) {
        EXPECT_EQ(text.find(key_body), std::string::npos);
    }
}

TEST(HqsCertificateXml, EmptyCertGivesTheTimestampAloneAndABadOneFails) {
    const SHqsCertificate empty("", "key", util::CDateTime(1700000000));
    EXPECT_EQ(CertificateToXml(empty, true), "<Certificate Timestamp=\"2023-11-14 22:13:20\" />");
    EXPECT_EQ(CertificateListToXml({}), "<CertificateList />");

    const SHqsCertificate bad("not a certificate", "key", util::CDateTime(1700000000));
    const std::string what = test_support::what_of([&] { CertificateToXml(bad, false); });
    EXPECT_NE(what.find("Failed to convert PEM string to X509 certificate."), std::string::npos) << what;
}

TEST_F(HqsTablesTest, EndpointsComeBackInTheOrderStoredDuplicatesIncluded) {
    database::StoreHqsEndpoint(SHqsEndpoint("hqs.example", 10006), path());
    database::StoreHqsEndpoint(SHqsEndpoint("10.0.0.1", 443), path());
    database::StoreHqsEndpoint(SHqsEndpoint("hqs.example", 10006), path());
    std::vector<std::string> seen;
    for (const SHqsEndpoint& endpoint : database::LoadHqsEndpoints(path())) {
        seen.push_back(EndpointToXml(endpoint));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"<Endpoints Host=\"hqs.example\" Port=\"10006\" />",
                                              "<Endpoints Host=\"10.0.0.1\" Port=\"443\" />",
                                              "<Endpoints Host=\"hqs.example\" Port=\"10006\" />"}));
    database::DeleteHqsEndpoints(path());
    EXPECT_TRUE(database::LoadHqsEndpoints(path()).empty());

    database::CacheHqsEndpoint(SHqsEndpoint("old", 1), path());
    database::CacheHqsEndpoint(SHqsEndpoint("new", 2), path());
    const auto cached = database::LoadCachedHqsEndpoints(path());
    ASSERT_EQ(cached.size(), 2u);
    EXPECT_EQ(cached[0].host, "old");
    EXPECT_EQ(cached[1].port, 2);
    database::DeleteCachedHqsEndpoints(path());
    EXPECT_TRUE(database::LoadCachedHqsEndpoints(path()).empty());
}

TEST_F(HqsTablesTest, WritesWithoutTheirTablesNameTheFailureAndAnEmptySchema) {
    sqlite3_tool(path(), "DROP TABLE HqsCachedEndpoint;");
    EXPECT_EQ(test_support::what_of([&] { database::CacheHqsEndpoint(SHqsEndpoint("h", 1), path()); }),
              "Sqlite error. Code: 1. Message: no such table: HqsCachedEndpoint\n"
              "--tr:Failed to cache enpoint. Table shema ");
    sqlite3_tool(path(), "INSERT INTO HqsEndpoints VALUES ('h', 'port');");
    EXPECT_EQ(test_support::what_of([&] { database::LoadHqsEndpoints(path()); }),
              "Failed to retrieve data from sqlite query result. Type doesn't match: written type: 3 and "
              "desired type: "
              "1\n--tr:Failed to load endpoints list.");
}

}  // namespace
