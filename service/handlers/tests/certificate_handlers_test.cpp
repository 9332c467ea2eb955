// The central server's client certificate through SetDorvexAuthClient: a text that holds no
// certificate is refused before anything is stored, so the certificate queries keep answering.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/crypto/openssl/xor_cipher.h"
#include "CommonLib/text/text_encoding.h"
#include "service/database/hqs_certificate.h"
#include "service/database/hqs_tables.h"
#include "service/handlers/tests/handler_test_support.h"
#include "tests/support/test_certificates.h"

namespace {

class CertificateHandlersTest : public ::testing::Test {
protected:
    static std::string central_server_pem() {
        test_support::CertSpec spec;
        spec.common_name = "central server client";
        return test_support::TestIdentity::SelfSigned(spec).cert.Pem();
    }
    static std::string set_auth_client(const std::string& certBytes) {
        return test_support::call_method(
            "SetDorvexAuthClient",
            test_support::input("<endpoints><value Val=\"host1:10006\" /></endpoints>" +
                                test_support::value("certBytes", certBytes)));
    }

    test_support::handler_database_t db_;
};

TEST_F(CertificateHandlersTest, ATextThatIsNoCertificateIsRefusedAndTheStoredOneStillAnswers) {
    const std::string good = central_server_pem();
    ASSERT_EQ(set_auth_client(good), test_support::succeeded_reply());
    const std::vector<SHqsCertificate> before = database::LoadCertificates(db_.path());
    ASSERT_EQ(before.size(), 1u);

    EXPECT_EQ(set_auth_client("-----BEGIN CERTIFICATE-----\nNOTACERTIFICATEBODY\n-----END CERTIFICATE-----"),
              test_support::failed_reply(
                  "Failed to set DORVEX API authentication parameters due to Reading PEM failed.\n"
                  "Failed to convert PEM string to X509 certificate.\n"
                  "--tr:Argument 'certBytes' holds no PEM certificate: nothing was stored"));

    const std::vector<SHqsCertificate> after = database::LoadCertificates(db_.path());
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].certBytes, good);
    EXPECT_EQ(database::LoadHqsEndpoints(db_.path()).size(), 1u);
    EXPECT_EQ(test_support::call_method("GetLastCertificate", "<InputArguments />"),
              test_support::succeeded_reply({{"certificate", CertificateToXml(before[0], false)}}));
    EXPECT_EQ(test_support::call_method("EnumStoredCertificates", "<InputArguments />"),
              test_support::succeeded_reply({{"certificateList", CertificateListToXml(before)}}));
}

// A zero byte would cut the stored text where it stands when the queries read it back: a text
// that holds one is refused, whatever follows it.
TEST_F(CertificateHandlersTest, ATextWithAZeroByteIsRefusedAndTheQueriesKeepAnswering) {
    const std::string good = central_server_pem();
    ASSERT_EQ(set_auth_client(good), test_support::succeeded_reply());
    const std::vector<SHqsCertificate> before = database::LoadCertificates(db_.path());
    ASSERT_EQ(before.size(), 1u);
    const std::string other = central_server_pem();
    const std::string key = "-----BEGIN PRIVATE KEY-----\nkey\n-----END PRIVATE KEY-----\n";
    struct Case {
        const char* name;
        std::string certBytes;
        std::string keyBytes;
        const char* refusal;
    };
    const Case cases[] = {
        {"\"x\", a zero byte, then a certificate", std::string("x\0", 2) + other, "",
         "The text holds a zero byte.\n--tr:Argument 'certBytes' holds no PEM certificate: nothing was "
         "stored"},
        {"\"x\", a zero byte, a line end, then a certificate", std::string("x\0\n", 3) + other, "",
         "The text holds a zero byte.\n--tr:Argument 'certBytes' holds no PEM certificate: nothing was "
         "stored"},
        {"a certificate, then a zero byte", other + std::string("\0", 1), "",
         "The text holds a zero byte.\n--tr:Argument 'certBytes' holds no PEM certificate: nothing was "
         "stored"},
        {"a key with a zero byte", other, key + std::string("\0tail", 5),
         "Argument 'keyBytes' holds a zero byte: nothing was stored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string arguments = "<endpoints><value Val=\"host2:10006\" /></endpoints>" +
                                test_support::value("certBytes", c.certBytes);
        if (!c.keyBytes.empty()) {
            arguments += test_support::value(
                "keyBytes",
                util::wide_to_utf8(cryptlib::CXorCipher().Encrypt(util::utf8_to_wide(c.keyBytes))));
        }
        EXPECT_EQ(test_support::call_method("SetDorvexAuthClient", test_support::input(arguments)),
                  test_support::failed_reply(
                      std::string("Failed to set DORVEX API authentication parameters due to ") + c.refusal));
        const std::vector<SHqsCertificate> after = database::LoadCertificates(db_.path());
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].certBytes, good);
        EXPECT_EQ(database::LoadHqsEndpoints(db_.path()).at(0).host, "host1");
        EXPECT_EQ(test_support::call_method("GetLastCertificate", "<InputArguments />"),
                  test_support::succeeded_reply({{"certificate", CertificateToXml(before[0], false)}}));
        EXPECT_EQ(test_support::call_method("EnumStoredCertificates", "<InputArguments />"),
                  test_support::succeeded_reply({{"certificateList", CertificateListToXml(before)}}));
    }
}

}  // namespace
