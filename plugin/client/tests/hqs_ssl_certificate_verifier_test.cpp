// The backup-server certificate check in real TLS handshakes over loopback: the server presents
// its certificate, the client's context runs the verifier, with certificates made at test time.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/ssl_context.h"
#include "CommonLib/crypto/openssl/tests/tls_test_support.h"
#include "plugin/client/hqs_ssl_certificate_verifier.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"

namespace {

namespace ossl = crypto::openssl;
using test_support::CertSpec;
using test_support::TestCa;
using test_support::TestIdentity;

boost::shared_ptr<ossl::CX509> X509Of(const test_support::TestCert& cert) {
    return ossl::CX509::CreateFromX509(cert.Get());
}

std::string Sha1Of(const test_support::TestCert& cert) {
    return X509Of(cert)->GetSha1Thumbprint();
}

CertSpec HqsSpec(const std::string& name) {
    CertSpec spec;
    spec.common_name = name;
    spec.dns_names = {"localhost"};
    spec.not_after = std::chrono::hours(24 * 365);
    // A server certificate that also signs: TLS servers need digitalSignature.
    spec.key_usage = "critical,digitalSignature,keyCertSign,cRLSign";
    return spec;
}

struct hqs_outcome_t {
    bool accepted = false;
    std::string log;
};

// A handshake with a server presenting `server`, whose client checks it with a verifier for
// `client` (CRL check mode `mode`); `trusted` is loaded into the client's context as its CA.
hqs_outcome_t HandshakeWith(const TestIdentity& server, const test_support::TestCert& client, uint32_t mode,
                            const test_support::TestCert* trusted = nullptr) {
    ossl::CSslContext server_context;
    server_context.SetSessionIdContext();
    test_support::UseIdentity(server_context, server);
    ossl::CSslContext client_context;
    test_support::temp_folder_t folder("kavor hqs trust");
    if (trusted != nullptr) {
        trusted->WritePem(folder.path() + "/ca.pem");
        // The folder itself stands for the system's store: nothing else is trusted.
        client_context.LoadCaCertificates({folder.path() + "/ca.pem"}, false, {{folder.path(), true}});
    }
    client_context.SetVerifier(boost::make_shared<plug_common::CHqsSslCertificateVerifier>(
        X509Of(client), boost::make_shared<plug_common::CCAVerificationParameters>(
                            std::vector<std::string>(), mode, plug_common::ProxyConfig(), 24)));
    test_support::log_capture_t capture;
    const test_support::handshake_result_t result = test_support::Handshake(server_context, client_context);
    hqs_outcome_t outcome;
    outcome.accepted = result.client != nullptr;
    outcome.log = capture.bodies();
    return outcome;
}

bool Has(const std::string& log, const std::string& line) {
    return log.find(line) != std::string::npos;
}

TEST(HqsSslCertificateVerifier, ASelfSignedServerThatSignedTheClientIsAcceptedWithoutCaCheck) {
    const TestCa server("HQS self-signed");
    const auto client = server.Issue(test_support::TestKey::Ec(), HqsSpec("tpx client"));
    const hqs_outcome_t outcome = HandshakeWith(server.Identity(), client, 0);
    EXPECT_TRUE(outcome.accepted) << outcome.log;
    const std::string subject = server.Cert().SubjectText();
    for (const std::string& line : std::vector<std::string>{
             "Validate HQS certificate.\n",
             "HQS certificate subject: " + subject + ".\n",
             "HQS certificate issuer : " + subject + ".\n",
             "HQS certificate is self signed: true.\n",
             "Client certificate subject: " + client.SubjectText() + ".\n",
             "Client certificate issuer : " + subject + ".\n",
             "Signature check passed.\n",
             "Validate HQS certificate. ok.\n",
         }) {
        EXPECT_TRUE(Has(outcome.log, line)) << line << "\n" << outcome.log;
    }
    EXPECT_FALSE(Has(outcome.log, "Verifying certificate")) << outcome.log;
}

TEST(HqsSslCertificateVerifier, ASelfSignedServerThatDidNotSignTheClientIsRefused) {
    const TestCa signer("HQS signer");
    const TestCa other("HQS other");
    const auto client = signer.Issue(test_support::TestKey::Ec(), HqsSpec("tpx client"));
    const hqs_outcome_t outcome = HandshakeWith(other.Identity(), client, 3);
    EXPECT_FALSE(outcome.accepted);
    EXPECT_TRUE(Has(outcome.log, "CHqsSslCertificateVerifier: Failed to verify client certificate(" +
                                     Sha1Of(client) + ") by server certificate(" + Sha1Of(other.Cert()) +
                                     ").\n"))
        << outcome.log;
    EXPECT_TRUE(Has(outcome.log, "CHqsSslCertificateVerifier: Failed to verify hqs certificate.\n"))
        << outcome.log;
    EXPECT_FALSE(Has(outcome.log, "Signature check passed.")) << outcome.log;
}

TEST(HqsSslCertificateVerifier, AnIssuedServerWithoutItsIssuerPassesAfterTheWarnings) {
    const TestCa root("HQS root");
    const TestCa server = root.IssueSubCa(HqsSpec("HQS issued"));
    const auto client = server.Issue(test_support::TestKey::Ec(), HqsSpec("tpx client"));
    for (const uint32_t mode : {0u, 1u}) {
        SCOPED_TRACE(mode);
        const hqs_outcome_t outcome = HandshakeWith(server.Identity(), client, mode);
        EXPECT_TRUE(outcome.accepted) << outcome.log;
        const std::string subject = server.Cert().SubjectText();
        EXPECT_TRUE(Has(outcome.log, "HQS certificate is self signed: false.\n")) << outcome.log;
        EXPECT_TRUE(Has(outcome.log, "Verifying certificate [" + subject + "], Check CRL: false\n"))
            << outcome.log;
        const size_t warning = outcome.log.find("WARN|Failed to verify by CA\n");
        ASSERT_NE(warning, std::string::npos) << outcome.log;
        size_t at = warning;
        for (const std::string& line : std::vector<std::string>{
                 "WARN|Error occurred at cert: " + subject + "\n",
                 std::string("WARN|Error depth: 0\n"),
                 std::string("WARN|Openssl error num: 20\n"),
                 std::string("WARN|Openssl error desc: Unable to get local issuer certificate\n"),
                 std::string("Validate HQS certificate. ok.\n"),
             }) {
            at = outcome.log.find(line, at);
            EXPECT_NE(at, std::string::npos) << line << "\n" << outcome.log;
        }
    }
}

TEST(HqsSslCertificateVerifier, AnExpiredServerIsRefusedUnlessAllErrorsAreIgnored) {
    const TestCa root("HQS root");
    CertSpec expired = HqsSpec("HQS expired");
    expired.not_before = CertSpec::Expired().not_before;
    expired.not_after = CertSpec::Expired().not_after;
    const TestCa server = root.IssueSubCa(expired);
    const auto client = server.Issue(test_support::TestKey::Ec(), HqsSpec("tpx client"));
    for (const uint32_t mode : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(mode);
        const hqs_outcome_t outcome = HandshakeWith(server.Identity(), client, mode, &root.Cert());
        EXPECT_EQ(outcome.accepted, mode == 3) << outcome.log;
        EXPECT_TRUE(Has(outcome.log, "Signature check passed.\n")) << outcome.log;
        if (mode != 3) {
            EXPECT_TRUE(Has(outcome.log, "WARN|Openssl error num: 10\n")) << outcome.log;
            EXPECT_TRUE(Has(outcome.log, "CHqsSslCertificateVerifier: Failed to verify hqs certificate.\n"))
                << outcome.log;
        } else {
            EXPECT_TRUE(Has(outcome.log, "All errors was ignored for cert: " + server.Cert().SubjectText()))
                << outcome.log;
        }
    }
}

}  // namespace
