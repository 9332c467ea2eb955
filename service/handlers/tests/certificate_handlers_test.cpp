// The central server's client certificate through SetDorvexAuthClient: a text that holds no
// certificate is refused before anything is stored, so the certificate queries keep answering.
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace
