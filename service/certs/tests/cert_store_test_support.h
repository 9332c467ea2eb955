// What the certificate store's tests share: fingerprints computed by OpenSSL directly (not by
// the store's own code), and the files a test puts into a store's directory.
#pragma once

#include <sys/stat.h>

#include <string>

#include <openssl/sha.h>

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

}  // namespace test_support
