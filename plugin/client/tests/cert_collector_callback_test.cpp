// The collection of the backup server's certificate in real TLS handshakes over loopback, with
// certificates made at test time: the chain check, the fingerprint's rescue of the tolerated
// errors, and the record with its report text.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/ssl_context.h"
#include "CommonLib/crypto/openssl/tests/tls_test_support.h"
#include "plugin/client/cert_collector_callback.h"
#include "plugin/client/tests/recording_fingerprint_validator.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"

namespace {

namespace ossl = crypto::openssl;
using test_support::CertSpec;
using test_support::TestCa;
using test_support::TestIdentity;

// Runs a TLS handshake between two local contexts with the collector installed as the client's
// verifier, then compares the record it leaves with what the chain and the pin should give. The
// handshake tests go through CollectFrom, which varies four things: the server's identity, the
// host name, the pin and the trusted CA. In these tests the handshake completes even for a
// certificate that ends up untrusted, so the verdict has to be read from the record and not from
// the connection. The last test needs no handshake: it builds records directly to pin down the
// report text and the values of an empty record.
CertSpec LocalhostServerSpec() {
    CertSpec spec;
    spec.common_name = "hqs";
    spec.dns_names = {"localhost"};
    spec.key_usage = "critical,digitalSignature,keyCertSign";
    return spec;
}

// Only the caVerification record is filled in. The pin does not come from here; it reaches the
// collector through the validator that CollectFrom creates.
plug_common::CHqsServer::Parameters CollectorParameters() {
    plug_common::CHqsServer::Parameters parameters;
    parameters.caVerification = boost::make_shared<plug_common::CCAVerificationParameters>(
        std::vector<std::string>(), 0, plug_common::ProxyConfig(), 24);
    return parameters;
}

// What remains of one handshake once both contexts are gone. CollectFrom fills it by position, so
// the order of the members matters: the two flags could be swapped without a compile error.
struct collected_t {
    plug_common::CCertificateVerificationInfo info;
    bool handshake_done = false;
    bool asked = false;
};

// A handshake with a server presenting `server`, collected for `host` with the pin `pin`; the
// client trusts `trusted` alone.
collected_t CollectFrom(const TestIdentity& server, const std::string& host, const std::string& pin,
                        const test_support::TestCert* trusted) {
    ossl::CSslContext server_context;
    server_context.SetSessionIdContext();
    test_support::UseIdentity(server_context, server);
    ossl::CSslContext client_context;
    test_support::temp_folder_t folder("kavor collector trust");
    std::vector<std::string> files;
    // With no trusted certificate the list stays empty and the folder holds no file, so an issuer
    // can be found in neither place.
    if (trusted != nullptr) {
        trusted->WritePem(folder.path() + "/ca.pem");
        files.push_back(folder.path() + "/ca.pem");
    }
    // The folder stands for the system's store: nothing else is trusted.
    client_context.LoadCaCertificates(files, false, {{folder.path(), true}});
    const auto validator = boost::make_shared<test_support::recording_fingerprint_validator_t>(pin);
    const auto collector =
        boost::make_shared<plug_common::CCertCollectorCallback>(host, CollectorParameters(), validator);
    // The verifier has to be in place before the handshake, because the record is made while the
    // server's certificate is being checked.
    client_context.SetVerifier(collector);
    const test_support::handshake_result_t result = test_support::Handshake(server_context, client_context);
    // A null client means that its side of the handshake failed. The record and the asked flag are
    // read only now, after the handshake has had its chance to set them.
    return {collector->GetVerificationInfo(), result.client != nullptr, validator->asked()};
}

// Goes through CX509 so that pins and expected values have the same textual form as the thumbprint
// in the record.
std::string CollectedSha1Of(const test_support::TestCert& cert) {
    return ossl::CX509::CreateFromX509(cert.Get())->GetSha1Thumbprint();
}

TEST(CertCollectorCallback, AVerifiedChainIsTrustedWithoutAskingThePin) {
    const TestCa ca("Collector CA");
    const TestIdentity server = ca.IssueIdentity(LocalhostServerSpec());
    // The CA is in the trust list and "localhost" is among the certificate's DNS names, so both
    // the chain and the host name check pass.
    const collected_t collected = CollectFrom(server, "localhost", "", &ca.Cert());
    EXPECT_TRUE(collected.handshake_done);
    EXPECT_TRUE(collected.info.IsTrusted());
    EXPECT_FALSE(collected.asked);
    EXPECT_EQ(collected.info.GetVerifyError().GetError(), X509_V_OK);
    EXPECT_EQ(collected.info.GetSha1Thumbprint(), CollectedSha1Of(server.cert));
}

TEST(CertCollectorCallback, ASelfSignedServerIsTrustedByItsPinAndKeepsItsChainError) {
    const TestIdentity server = TestIdentity::SelfSigned(LocalhostServerSpec());
    const collected_t pinned = CollectFrom(server, "localhost", CollectedSha1Of(server.cert), nullptr);
    EXPECT_TRUE(pinned.handshake_done);
    EXPECT_TRUE(pinned.asked);
    EXPECT_TRUE(pinned.info.IsTrusted());
    // Trust by pin does not erase the chain's verdict: the record is trusted and still carries the
    // self-signed error. Code that wants the decision must ask IsTrusted, not whether an error is
    // present.
    EXPECT_EQ(pinned.info.GetVerifyError().GetError(), X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
    EXPECT_EQ(boost::dynamic_pointer_cast<ossl::CSslVerifyExc>(pinned.info.GetError())->GetError(),
              X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);

    // A SHA-1 thumbprint is 20 bytes, or 40 hex digits, so this pin has the right length and fails
    // only by its value.
    const std::string other(40, 'A');
    const collected_t unknown = CollectFrom(server, "localhost", other, nullptr);
    EXPECT_TRUE(unknown.handshake_done);
    EXPECT_TRUE(unknown.asked);
    EXPECT_FALSE(unknown.info.IsTrusted());
    // On a mismatch GetError holds the fingerprint exception in place of the chain's exception,
    // while GetVerifyError keeps the chain's code. The message quotes the expected pin, not the
    // thumbprint the server presented.
    ASSERT_TRUE(unknown.info.GetError());
    EXPECT_NE(
        boost::dynamic_pointer_cast<plug_common::CFingerprintMismatchedException>(unknown.info.GetError()),
        nullptr);
    EXPECT_EQ(std::string(unknown.info.GetError()->what()),
              "Unknown Kavor Hqs server fingerprint [" + other + "]");
    EXPECT_EQ(unknown.info.GetVerifyError().GetError(), X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
}

TEST(CertCollectorCallback, ChainErrorsBeyondAMissingIssuerAreNotRescuedByAMatchingPin) {
    const TestCa ca("Collector CA");
    const TestIdentity server = ca.IssueIdentity(LocalhostServerSpec());
    CertSpec expired_spec = CertSpec::Expired();
    expired_spec.common_name = "hqs";
    expired_spec.dns_names = {"localhost"};
    const TestIdentity expired = ca.IssueIdentity(expired_spec);
    // The rows hold a reference and a pointer to the identities and the CA above, which must
    // therefore outlive the table.
    const struct {
        const char* name;
        const TestIdentity& server;
        std::string host;
        const test_support::TestCert* trusted;
        int code;
    } cases[] = {
        {"issuer not found locally", server, "localhost", nullptr,
         X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
        {"expired", expired, "localhost", &ca.Cert(), X509_V_ERR_CERT_HAS_EXPIRED},
        {"host name mismatch", server, "other.example", &ca.Cert(), X509_V_ERR_HOSTNAME_MISMATCH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pin is the presented certificate's own thumbprint, so a refusal cannot come from a
        // mismatch. The asked flag staying false shows that the validator was not even reached.
        const collected_t collected =
            CollectFrom(c.server, c.host, CollectedSha1Of(c.server.cert), c.trusted);
        EXPECT_TRUE(collected.handshake_done);
        EXPECT_FALSE(collected.asked);
        EXPECT_FALSE(collected.info.IsTrusted());
        EXPECT_EQ(collected.info.GetVerifyError().GetError(), c.code);
        ASSERT_TRUE(collected.info.GetError());
        EXPECT_EQ(boost::dynamic_pointer_cast<ossl::CSslVerifyExc>(collected.info.GetError())->GetError(),
                  c.code);
    }
}

TEST(CertificateVerificationInfo, ReportsTheCertificateWithItsThumbprintInTwoHalves) {
    const TestIdentity server = TestIdentity::SelfSigned(LocalhostServerSpec());
    const auto certificate = ossl::CX509::CreateFromX509(server.cert.Get());
    const plug_common::CCertificateVerificationInfo info(
        certificate, boost::make_shared<ossl::CSslVerifyExc>(X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, 0, "x"),
        nullptr, false);
    // SHA-256 gives 32 bytes, or 64 hex digits. The report breaks them after the 32nd, and the
    // second half starts a new line without indentation.
    const std::string sha256 = certificate->GetSha256Thumbprint();
    ASSERT_EQ(sha256.size(), 64u);
    EXPECT_EQ(info.GetCertificateInformation(),
              "Certificate information:\n   Issuer: " + certificate->GetIssuerName() +
                  "\n   Subject: " + certificate->GetSubjectName() +
                  "\n   Version: " + std::to_string(certificate->GetVersion()) +
                  "\n   SHA256 fingerprint: " + sha256.substr(0, 32) + "\n" + sha256.substr(32));
    // With these flags the list contains the depth-zero self-signed code, so the two predicates
    // must give opposite answers for the record above.
    const std::vector<int> tolerated = ossl::MakeToleratedVerifyErrors({true, false, false});
    EXPECT_TRUE(plug_common::IsCertificateErrorTolerated(tolerated, info));
    EXPECT_FALSE(plug_common::IsCertificateErrorNotTolerated(tolerated, info));

    const plug_common::CCertificateVerificationInfo empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_FALSE(empty.IsTrusted());
    EXPECT_EQ(empty.GetSha1Thumbprint(), "");
    EXPECT_EQ(empty.GetSubjectName(), "");
    EXPECT_EQ(empty.GetVersion(), -1);
    // Zero equals X509_V_OK, so an empty record reads as having no verify error although it is not
    // trusted. IsEmpty or IsTrusted tells it apart from a verified one.
    EXPECT_EQ(empty.GetVerifyError().GetError(), 0);
    EXPECT_EQ(
        empty.GetCertificateInformation(),
        "Certificate information:\n   Issuer: \n   Subject: \n   Version: -1\n   SHA256 fingerprint: \n");
}

}  // namespace
