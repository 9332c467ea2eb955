// The handshake collector and the failure checks, fed through the message callback of a real
// SSL object and from certificates made at test time.
#include <string>
#include <vector>

#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include "CommonLib/crypto/openssl/ssl_context.h"
#include "CommonLib/crypto/openssl/ssl_handshake_checker.h"
#include "CommonLib/crypto/openssl/ssl_info_collector.h"
#include "CommonLib/crypto/openssl/tests/tls_test_support.h"
#include "tests/support/test_certificates.h"
#include "tests/support/what_of.h"

namespace {

namespace ossl = crypto::openssl;
using ossl::CSslHandshakeChecker;
using ossl::CSslInfoCollector;

const int kReceived = 0;
const int kSent = 1;

// A fresh SSL object with a collector on it.
class SslDiagnostics : public ::testing::Test {
protected:
    SslDiagnostics() : ssl_(SSL_new(context_.Get())), collector_(ssl_) {}
    ~SslDiagnostics() override { SSL_free(ssl_); }

    void Feed(int write_p, int content_type, const std::vector<unsigned char>& bytes) {
        CSslInfoCollector::OnMessage(write_p, TLS1_2_VERSION, content_type, bytes.data(), bytes.size(), ssl_,
                                     &collector_);
    }
    // The events block of the description.
    std::string Events() const {
        const std::string text = ossl::DescribeCertificates(collector_);
        return text.substr(text.find("SSL events:\n"));
    }
    std::string State() const { return SSL_state_string_long(ssl_); }

    ossl::CSslContext context_;
    SSL* ssl_;
    CSslInfoCollector collector_;
};

TEST_F(SslDiagnostics, DescribesAlertsAndHandshakeMessagesButNotOtherRecords) {
    Feed(kReceived, SSL3_RT_ALERT, {2, 42});
    Feed(kSent, SSL3_RT_HANDSHAKE, {1, 0, 0, 0});
    Feed(kSent, SSL3_RT_HANDSHAKE, {24});
    Feed(kSent, SSL3_RT_ALERT, {1, 0});
    Feed(kReceived, SSL3_RT_ALERT, {7, 99});
    Feed(kSent, SSL3_RT_CHANGE_CIPHER_SPEC, {1});
    EXPECT_EQ(Events(),
              "SSL events:\n"
              "  (Fatal)\t[Alert - Incoming]\t" +
                  State() +
                  ": bad certificate\n"
                  "  (Info)\t[Handshake - Outgoing]\t" +
                  State() +
                  ": client hello\n"
                  "  (Info)\t[Handshake - Outgoing]\t" +
                  State() +
                  ": 24\n"
                  "  (Warning)\t[Alert - Outgoing]\t" +
                  State() +
                  ": close notify\n"
                  "  (Info)\t[Alert - Incoming]\t" +
                  State() + ": 99\n");
    EXPECT_EQ(collector_.GetInfo().events.size(), 6u);
}

TEST_F(SslDiagnostics, KeepsTheLastTwentyEvents) {
    for (unsigned char type = 0; type <= CSslInfoCollector::kMaxEvents; ++type) {
        Feed(kSent, SSL3_RT_HANDSHAKE, {type});
    }
    const auto& events = collector_.GetInfo().events;
    ASSERT_EQ(events.size(), 20u);
    EXPECT_EQ(events.front().code, 1);
    EXPECT_EQ(events.back().code, 20);
    EXPECT_EQ(Events().find("hello request"), std::string::npos);
}

TEST_F(SslDiagnostics, CallbackWithoutCollectorIsIgnored) {
    const unsigned char alert[] = {2, 42};
    CSslInfoCollector::OnMessage(0, TLS1_2_VERSION, SSL3_RT_ALERT, alert, 2, ssl_, nullptr);
    EXPECT_TRUE(collector_.GetInfo().events.empty());
}

TEST_F(SslDiagnostics, BeforeAHandshakeTheBlockShowsWhatIsOffered) {
    test_support::UseIdentity(context_, test_support::pki().server);
    SSL* with_certificate = SSL_new(context_.Get());
    {
        CSslInfoCollector collector(with_certificate);
        collector.CollectBefore();
        collector.CollectAfter();
        const ossl::SSslInfo& info = collector.GetInfo();
        EXPECT_EQ(info.highestAvailableVersion, SSL_get_version(with_certificate));
        ASSERT_FALSE(info.availableCiphers.empty());
        EXPECT_EQ(info.availableCiphers.back(), ':');
        EXPECT_EQ(info.availableCiphers.find(std::string(SSL_get_cipher_list(with_certificate, 0)) + ":"),
                  0u);
        EXPECT_EQ(info.localCertificate, test_support::pki().server.cert.Pem());
        EXPECT_TRUE(info.peerCertificate.empty());
        EXPECT_TRUE(info.chosenCipher.empty());

        const std::string text = ossl::DescribeCertificates(collector);
        EXPECT_EQ(text.find("SSL info:\n  Highest available version: "), 0u) << text;
        EXPECT_NE(
            text.find("  Shared ciphers: Unknown\n  Supported shared ciphers: Unknown\n  Chosen cipher: "
                      "Unknown\nLocal certificate: \n  Fingerprint: "),
            std::string::npos)
            << text;
        EXPECT_NE(text.find("  Subject Name: " + test_support::pki().server.cert.SubjectText() +
                            "\n  Version: 2\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("Peer certificate: "), std::string::npos);
    }
    SSL_free(with_certificate);
}

TEST_F(SslDiagnostics, SharedCiphersNoneOfWhichIsSupportedAreNamed) {
    collector_.GetInfo().sharedCiphers = "NOT-A-CIPHER:ALSO-NOT";
    EXPECT_NE(
        ossl::DescribeCertificates(collector_).find("  Supported shared ciphers: No supported ciphers\n"),
        std::string::npos);
    EXPECT_EQ(CSslHandshakeChecker(&collector_).GetFailureReason(), "No supported shared ciphers");
}

TEST(SslInfoCollector, RefusesANullSslObject) {
    EXPECT_EQ(test_support::what_of([] { CSslInfoCollector collector(nullptr); }),
              "SSL structure cannot be null");
}

// The checks in their order, each row the data that makes one fail first.
TEST_F(SslDiagnostics, TheFirstFailingCheckNamesTheCause) {
    const std::string expired_pem = test_support::pki()
                                        .ca
                                        .Issue(test_support::TestKey::Ec(),
                                               [] {
                                                   test_support::CertSpec spec;
                                                   spec.not_after = -std::chrono::seconds(1);
                                                   return spec;
                                               }())
                                        .Pem();
    const std::string valid_pem = test_support::pki().server.cert.Pem();
    const std::string not_yet_pem =
        test_support::pki()
            .ca.Issue(test_support::TestKey::Ec(), test_support::CertSpec::NotYetValid())
            .Pem();
    const auto event = [](int direction, int kind, int level, int code) {
        ossl::SSslEvent e;
        e.direction = direction;
        e.kind = kind;
        e.level = level;
        e.code = code;
        return e;
    };
    const struct {
        const char* name;
        ossl::SSslInfo info;
        std::string cause;
    } cases[] = {
        {"nothing", {}, "Unexpected error"},
        {"versions",
         [] {
             ossl::SSslInfo info;
             info.highestAvailableVersion = "unknown";
             info.negotiatedVersion = "TLSv1.3";
             info.verifyError = "[10]: certificate has expired";
             return info;
         }(),
         "Incompatible SSL version: available - unknown, negotiated - TLSv1.3"},
        {"peer expired",
         [&] {
             ossl::SSslInfo info;
             info.peerCertificate = expired_pem;
             return info;
         }(),
         "Certificate expired. Please check local time\nPeer certificate is not valid"},
        {"local not yet valid",
         [&] {
             ossl::SSslInfo info;
             info.localCertificate = not_yet_pem;
             return info;
         }(),
         "Certificate is not valid yet. Please check local time\nLocal certificate is not valid"},
        {"verify error without peer",
         [] {
             ossl::SSslInfo info;
             info.verifyError = "[18]: self-signed certificate";
             return info;
         }(),
         "Verification failed with the following error: [18]: self-signed certificate"},
        {"fatal alert before a finished",
         [&] {
             ossl::SSslInfo info;
             info.peerCertificate = valid_pem;
             info.verifyError = "[18]: not reported with a peer certificate";
             info.events = {event(kSent, 0, 2, 40), event(kReceived, 1, 0, 20)};
             return info;
         }(),
         "Invalid handshake prarameters"},
        {"server hello last",
         [&] {
             ossl::SSslInfo info;
             info.events = {event(kSent, 1, 0, 1), event(kReceived, 1, 0, 2)};
             return info;
         }(),
         "Interrupted by peer"},
        {"other record last",
         [&] {
             ossl::SSslInfo info;
             info.events = {event(kReceived, 1, 0, 2), event(kReceived, 2, 0, 0)};
             return info;
         }(),
         "Unexpected error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        collector_.GetInfo() = c.info;
        EXPECT_EQ(CSslHandshakeChecker(&collector_).GetFailureReason(), c.cause);
    }
}

TEST_F(SslDiagnostics, OptionalChecksAskForSelfSignedAndCrossSignedCertificates) {
    const auto& pki = test_support::pki();
    collector_.GetInfo().peerCertificate = pki.server.cert.Pem();

    CSslHandshakeChecker self_signed(&collector_);
    self_signed.SetRequireSelfSigned();
    EXPECT_EQ(self_signed.GetFailureReason(), "Peer certificate is not self-signed");

    CSslHandshakeChecker signatures(&collector_);
    signatures.SetVerifySignatures();
    EXPECT_EQ(signatures.GetFailureReason(),
              "Parameters cannot be null\nLocal certificate verification failed");

    // Two self-signed certificates of one key verify under each other's key.
    const auto key = test_support::TestKey::Ec();
    collector_.GetInfo().localCertificate = test_support::TestIdentity::SelfSigned({}, key).cert.Pem();
    collector_.GetInfo().peerCertificate = test_support::TestIdentity::SelfSigned({}, key).cert.Pem();
    CSslHandshakeChecker both(&collector_);
    both.SetRequireSelfSigned();
    both.SetVerifySignatures();
    EXPECT_EQ(both.GetFailureReason(), "Unexpected error");
}

}  // namespace
