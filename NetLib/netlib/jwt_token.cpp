#include "NetLib/netlib/jwt_token.h"

#include <sstream>

#include "CommonLib/crypto/openssl/Utility/evp_signatures.h"
#include "CommonLib/crypto/openssl/openssl_module.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/base64.h"
#include "CommonLib/text/date_time.h"
#include "CommonLib/text/peer_text.h"
#include "CommonLib/text/string_split.h"

namespace netlib {

namespace {

int64_t read_number(const std::string& text) {
    std::istringstream in(text);
    int64_t value = 0;
    in >> value;
    return value;
}

std::string utc_text(int64_t seconds) {
    return util::CDateTime(static_cast<time_t>(seconds)).ToString("%Y-%m-%d %H:%M:%S");
}

// "name;fingerprint": exactly two non-empty parts after trimming.
bool split_pair(const std::string& text, std::string& first, std::string& second) {
    const std::vector<std::string> parts = util::str_split_and_trim(text, ";", " \t");
    if (parts.size() != 2) {
        return false;
    }
    first = parts[0];
    second = parts[1];
    return true;
}

}  // namespace

std::string JwtClaims::GetClaim(const std::string& name) const {
    const auto found = claims_.find(name);
    if (found == claims_.end()) {
        throw exc::runtime_exc_t("\xD0\xA1ould not find value with key: %1", name);
    }
    return found->second;
}

bool JwtClaims::operator==(const JwtClaims& other) const {
    return nbf_ == other.nbf_ && exp_ == other.exp_ && iat_ == other.iat_ &&
           server_fingerprint_ == other.server_fingerprint_ &&
           client_fingerprint_ == other.client_fingerprint_ && audience_ == other.audience_ &&
           issuer_ == other.issuer_;
}

void JwtClaims::Verify(IJwtCertStorage& storage) const {
    Verify(storage, static_cast<int64_t>(util::CDateTime::Now().GetUnixTime()));
}

void JwtClaims::Verify(IJwtCertStorage& storage, int64_t now) const {
    try {
        const auto server = storage.GetServerCertificate();
        if (!server) {
            throw exc::runtime_exc_t("Server certificate not found");
        }
        const std::string server_thumbprint = server->GetSha1Thumbprint();
        if (server_thumbprint != server_fingerprint_) {
            throw exc::runtime_exc_t("Invalid server certificate fingerprint: [%1] = [%2]",
                                     util::peer_text(server_fingerprint_), server_thumbprint);
        }
        const auto client = storage.GetClientCertificate(client_fingerprint_);
        if (!client) {
            throw exc::runtime_exc_t("Client certificate not found: [%1]",
                                     util::peer_text(client_fingerprint_));
        }
        const std::string client_thumbprint = client->GetSha1Thumbprint();
        if (client_thumbprint != client_fingerprint_) {
            throw exc::runtime_exc_t("Invalid client certificate fingerprint: [%1] = [%2]",
                                     util::peer_text(client_fingerprint_), client_thumbprint);
        }
        if (nbf_ > now) {
            throw exc::runtime_exc_t("Token is not valid yet: [%1]", utc_text(nbf_));
        }
        if (exp_ < now) {
            throw exc::runtime_exc_t("Token expired: [%1]", utc_text(exp_));
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("JWT token validation failed", e);
    }
}

std::string FindJsonValue(const std::string& text, const std::string& key) {
    const size_t key_at = text.find(key);
    if (key_at == std::string::npos) {
        throw exc::runtime_exc_t("Failed to find the key: [%1]", key);
    }
    const size_t colon = text.find(':', key_at);
    if (colon == std::string::npos) {
        throw exc::runtime_exc_t("Failed to find value start position");
    }
    size_t end = text.find(',', colon + 1);
    if (end == std::string::npos) {
        end = text.find('}');
    }
    if (end == std::string::npos) {
        throw exc::runtime_exc_t("Failed to find value end position");
    }
    std::string value = end > colon ? text.substr(colon + 1, end - colon - 1) : text.substr(colon + 1);
    const char* const kTrim = " \n\r,\"";
    const size_t first = value.find_first_not_of(kTrim);
    if (first == std::string::npos) {
        return std::string();
    }
    const size_t last = value.find_last_not_of(kTrim);
    return value.substr(first, last - first + 1);
}

std::string Base64ToBase64Url(const std::string& text) {
    std::string out = text;
    while (!out.empty() && out.back() == '=') {
        out.pop_back();
    }
    for (char& c : out) {
        if (c == '+') {
            c = '-';
        } else if (c == '/') {
            c = '_';
        }
    }
    return out;
}

std::string Base64UrlToBase64(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c == '-') {
            c = '+';
        } else if (c == '_') {
            c = '/';
        }
    }
    return out;
}

std::string Base64UrlEncode(const std::string& data) {
    return Base64ToBase64Url(util::base64_encode(data));
}

std::string Base64UrlDecode(const std::string& text) {
    return util::base64_decode(Base64UrlToBase64(text));
}

JwtClaims ValidateJwtToken(const std::string& token, IJwtCertStorage& storage,
                           const std::set<std::string>& extra_claims) {
    try {
        const std::vector<std::string> sections = util::str_split_and_trim(token, ".", " \t");
        if (sections.size() != 3) {
            throw exc::runtime_exc_t("Invalid token format");
        }
        const std::string header = Base64UrlDecode(sections[0]);
        const std::string payload = Base64UrlDecode(sections[1]);
        const std::string alg = FindJsonValue(header, "alg");
        const std::string typ = FindJsonValue(header, "typ");
        if (alg != "RS256") {
            throw exc::runtime_exc_t("Algorithm type [%1] is not suppoerted", util::peer_text(alg));
        }
        if (typ != "JWT") {
            throw exc::runtime_exc_t("Token type [%1] is not suppoerted", util::peer_text(typ));
        }
        JwtClaims claims;
        std::string issuer;
        std::string client_fingerprint;
        if (!split_pair(FindJsonValue(payload, "iss"), issuer, client_fingerprint)) {
            throw exc::runtime_exc_t("Bad issuer format");
        }
        claims.SetIssuer(issuer);
        claims.SetClientFingerprint(client_fingerprint);

        const size_t last_dot = token.rfind('.');
        const std::string signing_input = token.substr(0, last_dot);
        const std::string signature_text = Base64UrlDecode(token.substr(last_dot + 1));
        const std::vector<unsigned char> signature(signature_text.begin(), signature_text.end());
        const auto client = storage.GetClientCertificate(client_fingerprint);
        if (!client) {
            throw exc::runtime_exc_t("Client certificate not found");
        }
        const auto public_key = client->GetPublicKey();
        if (!crypto::openssl::VerifySha256Signature(*crypto::openssl::COpenSslModule::Instance(),
                                                    signing_input, signature, public_key->GetKey())) {
            throw exc::runtime_exc_t("Token verification failed");
        }
        claims.SetNbf(read_number(FindJsonValue(payload, "nbf")));
        claims.SetExp(read_number(FindJsonValue(payload, "exp")));
        claims.SetIat(read_number(FindJsonValue(payload, "iat")));
        std::string audience;
        std::string server_fingerprint;
        if (!split_pair(FindJsonValue(payload, "aud"), audience, server_fingerprint)) {
            throw exc::runtime_exc_t("Bad audience format");
        }
        claims.SetAudience(audience);
        claims.SetServerFingerprint(server_fingerprint);
        for (const std::string& name : extra_claims) {
            claims.SetClaim(name, FindJsonValue(payload, name));
        }
        return claims;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to deserialize JWT token", e);
    }
}

std::string CreateJwtToken(const JwtClaims& claims, const crypto::openssl::CEvpPrivateKey& key) {
    const std::string header = "{ \"alg\": \"RS256\", \"typ\": \"JWT\" }";
    const std::string payload = "{ \"nbf\": " + std::to_string(claims.GetNbf()) +
                                ", \"exp\": " + std::to_string(claims.GetExp()) +
                                ", \"iat\": " + std::to_string(claims.GetIat()) + ", \"iss\": \"" +
                                claims.GetIssuer() + ";" + claims.GetClientFingerprint() + "\", \"aud\": \"" +
                                claims.GetAudience() + ";" + claims.GetServerFingerprint() + "\" }";
    const std::string signing_input = Base64UrlEncode(header) + "." + Base64UrlEncode(payload);
    const std::vector<unsigned char> signature = crypto::openssl::SignSha256(
        *crypto::openssl::COpenSslModule::Instance(), signing_input, key.GetKey());
    return signing_input + "." + Base64UrlEncode(std::string(signature.begin(), signature.end()));
}

}  // namespace netlib
