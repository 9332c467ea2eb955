// OCSP answers for tests, made at test time with OpenSSL's OCSP API and signed by a test CA
// (test_certificates.h), and `openssl ocsp` as a real responder on a loopback port:
//
//   test_support::OcspAnswerSpec answer;
//   answer.singles.push_back({&leaf});                       // good, SHA-1 id, valid now
//   answer.nonce = {1, 2, 3};                                // a nonce of its own
//   server.serve("/ocsp", 200, test_support::MakeOcspResponseDer(ca, answer));
//
//   test_support::openssl_ocsp_responder_t responder(ca, {{0x7a01, 'V'}});
//   spec.serial = 0x7a01;
//   spec.ocsp_uris = {responder.url()};                      // "http://127.0.0.1:<port>/"
//
// Nothing here uses the system's OCSP classes. Failures throw std::runtime_error.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/ocsp.h>

#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"

namespace test_support {

// One single response: for `cert` (issued by the signing CA), its status, the revocation reason
// (-1: none; a revoked status only), the hash of its certificate id and its update times
// relative to now (no nextUpdate when `has_next_update` is false). A `hash_nid` other than
// NID_undef is the algorithm the id names in place of the digest's (any object, a digest or
// not; the hashes stay the digest's).
struct OcspSingleSpec {
    const TestCert* cert = nullptr;
    int status = V_OCSP_CERTSTATUS_GOOD;
    int reason = -1;
    const EVP_MD* digest = EVP_sha1();
    int hash_nid = NID_undef;
    std::chrono::seconds this_update = -std::chrono::minutes(1);
    std::chrono::seconds next_update = std::chrono::hours(24);
    bool has_next_update = true;
};

// A whole answer: a response status other than successful gives an answer without basic
// response; an empty nonce gives none.
struct OcspAnswerSpec {
    std::vector<OcspSingleSpec> singles;
    int response_status = OCSP_RESPONSE_STATUS_SUCCESSFUL;
    std::vector<unsigned char> nonce;
};

// The DER of the answer, its basic response signed by `ca` (SHA-256, the CA's certificate
// included).
std::vector<unsigned char> MakeOcspResponseDer(const TestCa& ca, const OcspAnswerSpec& spec);

// One line of the responder's index: a serial (the responder looks certificates up by serial,
// so a test can start it before it issues the certificate that names its address) and 'V'
// valid or 'R' revoked.
struct OcspIndexEntry {
    long serial = 0;
    char state = 'V';
};

// `openssl ocsp` answering for `ca` from an index of `entries`, signing with the CA's key, on a
// loopback port it picks itself; it echoes the request's nonce. Stopped (SIGTERM to its process
// id) when the object goes.
class openssl_ocsp_responder_t {
public:
    // `next_update_minutes` > 0: its answers carry a nextUpdate that far ahead (none otherwise,
    // so a status taken from them is stale from the next second on).
    openssl_ocsp_responder_t(const TestCa& ca, const std::vector<OcspIndexEntry>& entries,
                             int next_update_minutes = 0);
    ~openssl_ocsp_responder_t();
    openssl_ocsp_responder_t(const openssl_ocsp_responder_t&) = delete;
    openssl_ocsp_responder_t& operator=(const openssl_ocsp_responder_t&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path = "/") const;

private:
    temp_folder_t folder_;
    pid_t pid_ = -1;
    int output_ = -1;
    int port_ = 0;
};

}  // namespace test_support
