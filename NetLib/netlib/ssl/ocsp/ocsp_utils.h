// The OCSP certificate ids and ASN.1 conversions of the revocation checks (RFC 6960 ids, built
// by OpenSSL):
//
//   auto id = netlib::ssl::ocsp::CreateOcspCertId(cert, issuer, EVP_sha1());
//   netlib::ssl::ocsp::GetCertIdHashNid(*id);                    // NID_sha1
//   netlib::ssl::ocsp::Asn1TimeToUnixTime(X509_get0_notBefore(x509));
//
// Failures are crypto::openssl::CSslExc (with OpenSSL's queued error) or exc::runtime_exc_t,
// each with the operation's own line. No state; any thread.
#pragma once

#include <cstdint>
#include <string>

#include <openssl/asn1.h>
#include <openssl/evp.h>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/cert_id.h"

namespace netlib {
namespace ssl {
namespace ocsp {

// OCSP_cert_to_id(digest, cert, issuer) in a holder that owns it. CSslExc "Failed to get
// certificate id." with the message line "Failed to generate certificate id for: <subject>".
boost::shared_ptr<crypto::openssl::CCertId> CreateOcspCertId(const crypto::openssl::CX509& cert,
                                                             const crypto::openssl::CX509& issuer,
                                                             const EVP_MD* digest);
// The NID of the id's hash algorithm. CSslExc "Failed to call OCSP_id_get0_info", or
// "Unknown hash algorithm."; trace line "Failed to get hash algorithm for OCSP_CERTID.".
int GetCertIdHashNid(const crypto::openssl::CCertId& id);
// OBJ_nid2ln. CSslExc "Failed to call OBJ_nid2ln"; trace line "Failed to convert OCSP_CERTID
// hash algorithm to string.".
std::string NidToLongName(int nid);
// Four lines, each ended by "\n": "Hash Algorithm: <nid>(<long name>)", "Issuer Key Hash:
// <hex>", "Issuer Name Hash: <hex>", "Serial Number: <hex>" (upper-case hex, the serial
// without leading zeros). Trace line "Failed to convert certificate id to string.".
std::string CertIdToString(const crypto::openssl::CCertId& id);
// ASN1_STRING_to_UTF8. CSslExc "Failed to call ASN1_STRING_to_UTF8."; trace line "Failed to
// convert asn1 string to UTF8 string.".
std::string Asn1StringToUtf8(const ASN1_STRING* text);
// Seconds since 1970-01-01 00:00:00 UTC; a null time stands for now; 0 when OpenSSL cannot
// compute the difference.
int64_t Asn1TimeToUnixTime(const ASN1_TIME* time);

}  // namespace ocsp
}  // namespace ssl
}  // namespace netlib
