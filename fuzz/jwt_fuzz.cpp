// JSON web tokens as a "JWT " client presents them to the command server, validated against a
// store of real certificates (a trusted client with an RSA key, and the server). The first byte
// chooses what the rest is:
// - 0: a whole token, which is refused with the library's error (it bears no valid signature);
// - 1: a header (one length-prefixed piece) and a payload (the rest, where "@CLIENT@" and
//   "@SERVER@" stand for the store's fingerprints), signed here with the trusted client's key,
//   so that the claims are read: a token is accepted only naming the client whose key signed
//   it, with issuer, audience and server fingerprint present;
// - 2: claims (three numbers, an issuer and an audience), made into a token that validates to
//   the same claims wherever the claims' texts are ones the token's flat reader can carry.
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CommonLib/crypto/openssl/Utility/evp_signatures.h"
#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/evp_key.h"
#include "CommonLib/crypto/openssl/openssl_module.h"
#include "CommonLib/errors/exc_base.h"
#include "NetLib/netlib/jwt_token.h"
#include "fuzz/support/fuzz_support.h"
#include "tests/support/test_certificates.h"

namespace {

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

// Made once: RSA key generation is slow under the sanitizers.
struct pki_t {
    pki_t()
        : client(test_support::TestIdentity::SelfSigned(test_support::CertSpec(),
                                                        test_support::TestKey::Rsa(2048))),
          server(test_support::TestIdentity::SelfSigned(test_support::CertSpec())),
          client_key(client.key.NewReference()) {
        storage.server = crypto::openssl::CX509::CreateFromPem(server.cert.Pem());
        const auto client_cert = crypto::openssl::CX509::CreateFromPem(client.cert.Pem());
        client_fingerprint = client_cert->GetSha1Thumbprint();
        storage.clients[client_fingerprint] = client_cert;
    }

    test_support::TestIdentity client;
    test_support::TestIdentity server;
    crypto::openssl::CEvpPrivateKey client_key;
    map_storage_t storage;
    std::string client_fingerprint;
};

pki_t& pki() {
    static pki_t made;
    return made;
}

int64_t number(fuzz_support::input_t& in) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value = value << 8 | in.byte();
    }
    int64_t signed_value = 0;
    std::memcpy(&signed_value, &value, sizeof value);
    return signed_value;
}

// A name the token's flat reader reads back as written: no character of the JSON's syntax or
// of the pair's separator, no blank, and no other claim's key inside (the reader finds a key's
// first occurrence).
bool carried(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.';
        if (!plain) {
            return false;
        }
    }
    for (const char* key : {"nbf", "exp", "iat", "iss", "aud"}) {
        if (text.find(key) != std::string::npos) {
            return false;
        }
    }
    return true;
}

// The text with every "@CLIENT@" and "@SERVER@" replaced by the fingerprint of the store's
// client and server (made anew by each process, so no input can spell them).
std::string with_fingerprints(std::string text) {
    for (const auto& mark :
         {std::make_pair(std::string("@CLIENT@"), pki().client_fingerprint),
          std::make_pair(std::string("@SERVER@"), pki().storage.server->GetSha1Thumbprint())}) {
        for (size_t at = text.find(mark.first); at != std::string::npos; at = text.find(mark.first, at)) {
            text.replace(at, mark.first.size(), mark.second);
            at += mark.second.size();
        }
    }
    return text;
}

void validate_signed(const std::string& header, const std::string& payload_text) {
    const std::string payload = with_fingerprints(payload_text);
    const std::string signing_input =
        netlib::Base64UrlEncode(header) + "." + netlib::Base64UrlEncode(payload);
    const std::vector<unsigned char> signature = crypto::openssl::SignSha256(
        *crypto::openssl::COpenSslModule::Instance(), signing_input, pki().client_key.GetKey());
    const std::string token =
        signing_input + "." + netlib::Base64UrlEncode(std::string(signature.begin(), signature.end()));
    netlib::JwtClaims claims;
    try {
        claims = netlib::ValidateJwtToken(token, pki().storage, {"jti"});
    } catch (const exc::exc_base_t&) {
        return;
    }
    KAVOR_FUZZ_CHECK(claims.GetClientFingerprint() == pki().client_fingerprint);
    KAVOR_FUZZ_CHECK(!claims.GetIssuer().empty() && !claims.GetAudience().empty() &&
                     !claims.GetServerFingerprint().empty());
}

void round_trip(fuzz_support::input_t& in) {
    netlib::JwtClaims claims;
    claims.SetNbf(number(in));
    claims.SetExp(number(in));
    claims.SetIat(number(in));
    const std::string issuer = in.piece();
    const std::string audience = in.piece();
    if (!carried(issuer) || !carried(audience)) {
        return;
    }
    claims.SetIssuer(issuer);
    claims.SetAudience(audience);
    claims.SetClientFingerprint(pki().client_fingerprint);
    claims.SetServerFingerprint(pki().storage.server->GetSha1Thumbprint());
    const netlib::JwtClaims read =
        netlib::ValidateJwtToken(netlib::CreateJwtToken(claims, pki().client_key), pki().storage, {});
    KAVOR_FUZZ_CHECK(read == claims);
    if (claims.GetNbf() <= claims.GetExp()) {
        read.Verify(pki().storage, claims.GetNbf());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::input_t in(data, size);
    switch (in.byte() % 3) {
        case 0:
            try {
                netlib::ValidateJwtToken(in.rest(), pki().storage, {"jti"});
                fuzz_support::fail("a token without a valid signature was accepted", __FILE__, __LINE__);
            } catch (const exc::exc_base_t&) {
            }
            break;
        case 1: {
            const std::string header = in.piece();
            validate_signed(header, in.rest());
            break;
        }
        default:
            round_trip(in);
            break;
    }
    return 0;
}
