#include <map>
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/evp_key.h"
#include "CommonLib/text/base64.h"
#include "NetLib/netlib/jwt_token.h"
#include "tests/support/test_certificates.h"
#include "tests/support/what_of.h"

namespace {

using test_support::what_of;

// A store of real certificates: the server's and the trusted clients' by fingerprint.
class map_storage_t : public netlib::IJwtCertStorage {
public:
    boost::shared_ptr<crypto::openssl::CX509> GetServerCertificate() override { return server; }
    boost::shared_ptr<crypto::openssl::CX509> GetClientCertificate(const std::string& fingerprint) override {
        const auto found = clients.find(fingerprint);
        return found == clients.end() ? nullptr : found->second;
    }
    boost::shared_ptr<crypto::openssl::CX509> server;
    std::map<std::string, boost::shared_ptr<crypto::openssl::CX509>> clients;
};

class JwtTokenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        client_ = new test_support::TestIdentity(test_support::TestIdentity::SelfSigned(
            test_support::CertSpec(), test_support::TestKey::Rsa(2048)));
        server_ =
            new test_support::TestIdentity(test_support::TestIdentity::SelfSigned(test_support::CertSpec()));
    }
    static void TearDownTestSuite() {
        delete client_;
        delete server_;
    }

    void SetUp() override {
        storage_.server = crypto::openssl::CX509::CreateFromPem(server_->cert.Pem());
        const auto client = crypto::openssl::CX509::CreateFromPem(client_->cert.Pem());
        storage_.clients[client->GetSha1Thumbprint()] = client;
        claims_.SetNbf(1000);
        claims_.SetExp(2000);
        claims_.SetIat(1000);
        claims_.SetIssuer("client");
        claims_.SetClientFingerprint(client->GetSha1Thumbprint());
        claims_.SetAudience("tpx");
        claims_.SetServerFingerprint(storage_.server->GetSha1Thumbprint());
    }

    std::string token_of(const netlib::JwtClaims& claims) const {
        crypto::openssl::CEvpPrivateKey key(client_->key.NewReference());
        return netlib::CreateJwtToken(claims, key);
    }

    static test_support::TestIdentity* client_;
    static test_support::TestIdentity* server_;
    map_storage_t storage_;
    netlib::JwtClaims claims_;
};

test_support::TestIdentity* JwtTokenTest::client_ = nullptr;
test_support::TestIdentity* JwtTokenTest::server_ = nullptr;

TEST_F(JwtTokenTest, CreatedTokenValidatesAndVerifiesWithinItsWindow) {
    const std::string token = token_of(claims_);
    const std::string payload =
        netlib::Base64UrlDecode(token.substr(token.find('.') + 1, token.rfind('.') - token.find('.') - 1));
    EXPECT_EQ(payload, "{ \"nbf\": 1000, \"exp\": 2000, \"iat\": 1000, \"iss\": \"client;" +
                           claims_.GetClientFingerprint() + "\", \"aud\": \"tpx;" +
                           claims_.GetServerFingerprint() + "\" }");
    const netlib::JwtClaims parsed = netlib::ValidateJwtToken(token, storage_, {});
    EXPECT_EQ(parsed, claims_);
    for (const int64_t now : {1000, 1500, 2000}) {
        EXPECT_NO_THROW(parsed.Verify(storage_, now)) << now;
    }
    EXPECT_EQ(what_of([&] { parsed.Verify(storage_, 2001); }),
              "Token expired: [1970-01-01 00:33:20]\n--tr:JWT token validation failed");
    EXPECT_EQ(what_of([&] { parsed.Verify(storage_, 999); }),
              "Token is not valid yet: [1970-01-01 00:16:40]\n--tr:JWT token validation failed");
}

TEST_F(JwtTokenTest, RefusesTokensThatDoNotParseOrDoNotVerify) {
    const std::string good = token_of(claims_);
    netlib::JwtClaims lower = claims_;
    std::string fingerprint = claims_.GetClientFingerprint();
    for (char& c : fingerprint) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    lower.SetClientFingerprint(fingerprint);
    // Another letter inside the signature.
    std::string tampered = good;
    char& letter = tampered[tampered.size() - 5];
    letter = letter == 'A' ? 'B' : 'A';
    const std::string hs256 = netlib::Base64UrlEncode("{ \"alg\": \"rs256\" }") + ".e30.c2ln";
    // The issuer is read before the signature: a name without ";" fails whatever is signed.
    const std::string no_fingerprint =
        netlib::Base64UrlEncode("{ \"alg\": \"RS256\", \"typ\": \"JWT\" }") + "." +
        netlib::Base64UrlEncode(
            "{ \"nbf\": 1, \"exp\": 2, \"iat\": 1, \"iss\": \"client\", \"aud\": \"a;b\" }") +
        ".c2ln";
    struct row_t {
        std::string token;
        const char* expected;
    };
    const row_t rows[] = {
        {"a.b", "Invalid token format"},
        {"a.b.c.d", "Invalid token format"},
        {hs256, "Failed to find the key: [typ]"},
        {netlib::Base64UrlEncode("{ \"alg\": \"rs256\", \"typ\": \"JWT\" }") + ".e30.c2ln",
         "Algorithm type [rs256] is not suppoerted"},
        {no_fingerprint, "Bad issuer format"},
        {token_of(lower), "Client certificate not found"},
        {tampered, "Token verification failed"},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.expected);
        const std::string text = what_of([&] { netlib::ValidateJwtToken(row.token, storage_, {}); });
        EXPECT_EQ(text.substr(0, text.find('\n')), row.expected);
        EXPECT_EQ(text.substr(text.rfind('\n') + 1), "--tr:Failed to deserialize JWT token");
    }
}

TEST_F(JwtTokenTest, CreatedTokenSectionsCarryNeitherFillNorPlusNorSlash) {
    // "\xfb\xef\xbe" is "++++" in Base64 when it starts a group; three copies one byte apart
    // put one at every offset. The 32-byte header and the 256-byte signature need "=" fill.
    const std::string plus = "\xfb\xef\xbe";
    netlib::JwtClaims claims = claims_;
    claims.SetIssuer(plus + "a" + plus + "b" + plus + "\xff\xff\xff\xff");
    const std::string token = token_of(claims);
    const size_t first = token.find('.');
    const size_t last = token.rfind('.');
    const std::string sections[] = {token.substr(0, first), token.substr(first + 1, last - first - 1),
                                    token.substr(last + 1)};
    std::string plain_base64;
    for (const std::string& section : sections) {
        SCOPED_TRACE(section);
        EXPECT_EQ(section.find_first_of("=+/"), std::string::npos);
        plain_base64 += util::base64_encode(netlib::Base64UrlDecode(section));
    }
    ASSERT_NE(plain_base64.find('+'), std::string::npos);
    ASSERT_NE(plain_base64.find('/'), std::string::npos);
    ASSERT_NE(plain_base64.find('='), std::string::npos);
    EXPECT_EQ(netlib::ValidateJwtToken(token, storage_, {}), claims);
}

TEST_F(JwtTokenTest, VerifyNamesTheCertificateThatDoesNotMatch) {
    netlib::JwtClaims other_server = claims_;
    other_server.SetServerFingerprint("00");
    EXPECT_EQ(what_of([&] { other_server.Verify(storage_, 1500); }),
              "Invalid server certificate fingerprint: [00] = [" + claims_.GetServerFingerprint() +
                  "]\n--tr:JWT token validation failed");
    storage_.server.reset();
    EXPECT_EQ(what_of([&] { claims_.Verify(storage_, 1500); }),
              "Server certificate not found\n--tr:JWT token validation failed");
}

TEST(JwtText, FinderAndBase64UrlFollowTheirRules) {
    EXPECT_EQ(netlib::FindJsonValue("{ \"a\": \"x\", \"b\": 2 }", "b"), "2");
    EXPECT_EQ(netlib::FindJsonValue("{ \"ab\": 1, \"b\": 2 }", "b"), "1");  // plain text search
    EXPECT_EQ(what_of([] { netlib::FindJsonValue("{}", "k"); }), "Failed to find the key: [k]");
    EXPECT_EQ(netlib::Base64UrlEncode("\xfb\xff"), "-_8");
    EXPECT_EQ(netlib::Base64UrlDecode("-_8"), "\xfb\xff");
    EXPECT_EQ(netlib::Base64UrlEncode(""), "");
    netlib::JwtClaims claims;
    EXPECT_EQ(what_of([&] { claims.GetClaim("x"); }), "\xD0\xA1ould not find value with key: x");
}

}  // namespace
