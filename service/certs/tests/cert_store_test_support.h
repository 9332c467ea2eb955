// What the certificate store's tests share: fingerprints computed by OpenSSL directly (not by
// the store's own code), the files a test puts into a store's directory, and a client's token.
#pragma once

#include <sys/stat.h>

#include <string>

#include <openssl/sha.h>

#include "CommonLib/text/date_time.h"
#include "NetLib/netlib/jwt_token.h"
#include "tests/support/file_text.h"
#include "tests/support/test_certificates.h"

namespace test_support {

// SHA-1 of the DER form, 40 upper-case hex digits.
inline std::string sha1_fingerprint(const TestCert& cert) {
    const std::vector<unsigned char> der = cert.Der();
    unsigned char digest[SHA_DIGEST_LENGTH];
    ::SHA1(der.data(), der.size(), digest);
    return ToHex(digest, sizeof digest);
}

// The identity's certificate and unencrypted key as "cert.pem" and "key.pem" in `folder`.
inline void write_pem_pair(const TestIdentity& identity, const std::string& folder) {
    identity.cert.WritePem(folder + "/cert.pem");
    identity.key.WritePrivatePem(folder + "/key.pem");
}

// The identity as a PKCS#12 file without password.
inline void write_pkcs12(const TestIdentity& identity, const std::string& path) {
    const std::vector<unsigned char> der = MakePkcs12Der(identity.cert, &identity.key);
    write_file(path, std::string(der.begin(), der.end()));
}

inline void make_directory(const std::string& path, mode_t mode = 0755) {
    ::mkdir(path.c_str(), mode);
}

// The claims of a token the central server signs with the key of its client certificate
// `client_fingerprint` for the server certificate `server_fingerprint`: valid from a minute ago
// for ten minutes.
inline netlib::JwtClaims valid_jwt_claims(const std::string& client_fingerprint,
                                          const std::string& server_fingerprint) {
    const auto now = static_cast<int64_t>(util::CDateTime::Now().GetUnixTime());
    netlib::JwtClaims claims;
    claims.SetNbf(now - 60);
    claims.SetExp(now + 600);
    claims.SetIat(now - 60);
    claims.SetIssuer("hqs");
    claims.SetClientFingerprint(client_fingerprint);
    claims.SetAudience("tpx");
    claims.SetServerFingerprint(server_fingerprint);
    return claims;
}

}  // namespace test_support
