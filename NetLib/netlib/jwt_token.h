// RS256 JSON web tokens: a token ties the client certificate whose key signed it, the server
// certificate it is meant for (both named by fingerprint) and a validity window in Unix
// seconds. The command server validates the token a "JWT " client sends:
//
//   const netlib::JwtClaims claims = netlib::ValidateJwtToken(token, storage, {});
//   claims.Verify(storage);                            // certificates and time window
//   const std::string client = claims.GetClientFingerprint();
//
// Token text: Base64url(header) "." Base64url(payload) "." Base64url(signature), the header
// `{ "alg": "RS256", "typ": "JWT" }`, the payload `{ "nbf": N, "exp": N, "iat": N, "iss":
// "issuer;client fingerprint", "aud": "audience;server fingerprint" }` (RFC 7519 in form; the
// claims are read with a flat text finder, not a JSON parser). Fingerprints compare byte for
// byte. Every failure is an exc::runtime_exc_t (texts at each function). No shared state.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "CommonLib/crypto/openssl/evp_key.h"
#include "NetLib/netlib/jwt_cert_storage.h"

namespace netlib {

class JwtClaims {
public:
    void SetNbf(int64_t value) { nbf_ = value; }
    void SetExp(int64_t value) { exp_ = value; }
    void SetIat(int64_t value) { iat_ = value; }
    void SetServerFingerprint(const std::string& value) { server_fingerprint_ = value; }
    void SetClientFingerprint(const std::string& value) { client_fingerprint_ = value; }
    void SetAudience(const std::string& value) { audience_ = value; }
    void SetIssuer(const std::string& value) { issuer_ = value; }
    void SetClaim(const std::string& name, const std::string& value) { claims_[name] = value; }

    int64_t GetNbf() const { return nbf_; }
    int64_t GetExp() const { return exp_; }
    int64_t GetIat() const { return iat_; }
    std::string GetServerFingerprint() const { return server_fingerprint_; }
    std::string GetClientFingerprint() const { return client_fingerprint_; }
    std::string GetAudience() const { return audience_; }
    std::string GetIssuer() const { return issuer_; }
    // An extra claim; missing: "Сould not find value with key: %1" (the first letter is the
    // Cyrillic capital Es, as peers' logs have it).
    std::string GetClaim(const std::string& name) const;

    // The store's server certificate must carry the server fingerprint ("Server certificate not
    // found", "Invalid server certificate fingerprint: [%1] = [%2]"), a client certificate of the
    // client fingerprint must be stored ("Client certificate not found: [%1]", "Invalid client
    // certificate fingerprint: [%1] = [%2]"), and nbf <= now <= exp in whole UTC seconds
    // ("Token is not valid yet: [%1]", "Token expired: [%1]", the time as "%Y-%m-%d %H:%M:%S").
    // Failures get the trace line "JWT token validation failed". `now` is the current time unless
    // given (tests).
    void Verify(IJwtCertStorage& storage) const;
    void Verify(IJwtCertStorage& storage, int64_t now) const;

    // Compares everything but the extra claims.
    bool operator==(const JwtClaims& other) const;
    bool operator!=(const JwtClaims& other) const { return !(*this == other); }

private:
    int64_t nbf_ = 0;
    int64_t exp_ = 0;
    int64_t iat_ = 0;
    std::string server_fingerprint_;
    std::string client_fingerprint_;
    std::string audience_;
    std::string issuer_;
    std::map<std::string, std::string> claims_;
};

// Parses the token and checks its signature with the key of the client certificate the token
// names ("Invalid token format", "Algorithm type [%1] is not suppoerted", "Token type [%1] is
// not suppoerted", "Bad issuer format", "Client certificate not found", "Token verification
// failed", "Bad audience format", the finder's texts); no time checks. The values of
// `extra_claims` are copied into the claims. Failures get the trace line "Failed to deserialize
// JWT token".
JwtClaims ValidateJwtToken(const std::string& token, IJwtCertStorage& storage,
                           const std::set<std::string>& extra_claims);
// A token of the claims signed with `key` (RSA, SHA-256), in the form ValidateJwtToken reads.
std::string CreateJwtToken(const JwtClaims& claims, const crypto::openssl::CEvpPrivateKey& key);

// The value after the first ":" that follows the first occurrence of `key` in `text`, up to the
// next "," (or the first "}"), trimmed of blanks, line ends, "," and '"'. "Failed to find the
// key: [%1]", "Failed to find value start position", "Failed to find value end position".
std::string FindJsonValue(const std::string& text, const std::string& key);
// Base64 without "=" fill, "+" as "-", "/" as "_"; decoding reverses the alphabet and decodes
// as util::base64_decode (missing fill accepted, decoding stops at a foreign character).
std::string Base64UrlEncode(const std::string& data);
std::string Base64UrlDecode(const std::string& text);
std::string Base64ToBase64Url(const std::string& text);
std::string Base64UrlToBase64(const std::string& text);

}  // namespace netlib
