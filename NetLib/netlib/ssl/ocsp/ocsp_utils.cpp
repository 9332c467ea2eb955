/*
 * Helpers that create OCSP certificate ids, read them, and convert ASN.1 values to plain C++
 * types. CreateOcspCertId serves both the request and the later matching of answers, where
 * GetCertIdHashNid first tells which hash to use. CertIdToString renders an id as text. Apart from
 * Asn1TimeToUnixTime, which reports failure as 0, the functions declared for other files throw.
 */
#include "NetLib/netlib/ssl/ocsp/ocsp_utils.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/objects.h>
#include <openssl/ocsp.h>

#include <memory>

#include "CommonLib/crypto/openssl/ssl_exc.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"

namespace netlib {
namespace ssl {
namespace ocsp {

namespace {

// Two digits per byte, high half first, so leading zeros stay: bytes 05 and 3A give "053A". A null
// string gives empty text.
std::string octets_to_hex(const ASN1_OCTET_STRING* octets) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    if (octets == nullptr) {
        return text;
    }
    const unsigned char* data = ASN1_STRING_get0_data(octets);
    for (int i = 0; i < ASN1_STRING_length(octets); ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 0x0f];
    }
    return text;
}

// Goes through a BIGNUM because serial numbers can be longer than any built-in integer. Digits
// come in whole bytes, so 10 gives "0A".
std::string integer_to_hex(const ASN1_INTEGER* value) {
    std::unique_ptr<BIGNUM, decltype(&BN_free)> number(ASN1_INTEGER_to_BN(value, nullptr), &BN_free);
    if (!number) {
        throw crypto::openssl::CSslExc("Failed to call ASN1_INTEGER_to_BN");
    }
    std::unique_ptr<char, void (*)(char*)> hex(BN_bn2hex(number.get()), [](char* p) { OPENSSL_free(p); });
    if (!hex) {
        throw crypto::openssl::CSslExc("Failed to call BN_bn2hex");
    }
    return hex.get();
}

}  // namespace

boost::shared_ptr<crypto::openssl::CCertId> CreateOcspCertId(const crypto::openssl::CX509& cert,
                                                             const crypto::openssl::CX509& issuer,
                                                             const EVP_MD* digest) {
    try {
        // The issuer name and serial number are taken from `cert`, and the key hash from `issuer`.
        // A wrong issuer certificate therefore still produces an id, but one that does not match
        // the responder's.
        OCSP_CERTID* id = OCSP_cert_to_id(digest, cert.GetX509(), issuer.GetX509());
        if (id == nullptr) {
            throw crypto::openssl::CSslExc("Failed to get certificate id.");
        }
        return crypto::openssl::CreateCertId(id);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to generate certificate id for: %1", cert.GetSubjectName(), e);
    }
}

int GetCertIdHashNid(const crypto::openssl::CCertId& id) {
    try {
        ASN1_OBJECT* algorithm = nullptr;
        // The null arguments skip the fields not needed; `algorithm` still belongs to the id and
        // is not freed.
        if (OCSP_id_get0_info(nullptr, &algorithm, nullptr, nullptr, id.Get()) != 1 || algorithm == nullptr) {
            throw crypto::openssl::CSslExc("Failed to call OCSP_id_get0_info");
        }
        const int nid = OBJ_obj2nid(algorithm);
        // The object identifier is not one that OpenSSL knows, so no digest could be looked up
        // from it.
        if (nid == NID_undef) {
            throw exc::runtime_exc_t("Unknown hash algorithm.");
        }
        return nid;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to get hash algorithm for OCSP_CERTID.", e);
    }
}

std::string NidToLongName(int nid) {
    try {
        const char* name = OBJ_nid2ln(nid);
        if (name == nullptr) {
            throw crypto::openssl::CSslExc("Failed to call OBJ_nid2ln");
        }
        return name;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to convert OCSP_CERTID hash algorithm to string.", e);
    }
}

std::string CertIdToString(const crypto::openssl::CCertId& id) {
    try {
        ASN1_OCTET_STRING* name_hash = nullptr;
        ASN1_OBJECT* algorithm = nullptr;
        ASN1_OCTET_STRING* key_hash = nullptr;
        ASN1_INTEGER* serial = nullptr;
        if (OCSP_id_get0_info(&name_hash, &algorithm, &key_hash, &serial, id.Get()) != 1) {
            throw crypto::openssl::CSslExc("Failed to call OCSP_id_get0_info");
        }
        // Unlike GetCertIdHashNid, an unknown algorithm is not an error here: it prints as
        // "0(undefined)", whereas SHA-1 prints as "64(sha1)".
        const int nid = OBJ_obj2nid(algorithm);
        return "Hash Algorithm: " + std::to_string(nid) + "(" + NidToLongName(nid) + ")\n" +
               "Issuer Key Hash: " + octets_to_hex(key_hash) + "\n" +
               "Issuer Name Hash: " + octets_to_hex(name_hash) + "\n" +
               "Serial Number: " + integer_to_hex(serial) + "\n";
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to convert certificate id to string.", e);
    }
}

std::string Asn1StringToUtf8(const ASN1_STRING* text) {
    try {
        unsigned char* buffer = nullptr;
        const int length = ASN1_STRING_to_UTF8(&buffer, text);
        // A negative length means that no buffer was allocated, so there is nothing to free before
        // the throw.
        if (length < 0) {
            throw crypto::openssl::CSslExc("Failed to call ASN1_STRING_to_UTF8.");
        }
        // Built with the explicit length, so zero bytes inside the text are kept.
        std::string result(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
        OPENSSL_free(buffer);
        return result;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to convert asn1 string to UTF8 string.", e);
    }
}

int64_t Asn1TimeToUnixTime(const ASN1_TIME* time) {
    std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> epoch(ASN1_TIME_set(nullptr, 0), &ASN1_TIME_free);
    int days = 0;
    int seconds = 0;
    // A null `time` does not count as a failure: ASN1_TIME_diff takes it as the current time. The
    // 0 returned on failure looks the same as 1 January 1970.
    if (!epoch || ASN1_TIME_diff(&days, &seconds, epoch.get(), time) != 1) {
        return 0;
    }
    // The difference comes split in two: 2 January 1970 01:00:00 UTC gives 1 day and 3600 seconds,
    // hence 90000. For times before 1970 neither part is positive, so the sum is still right.
    return static_cast<int64_t>(days) * 86400 + seconds;
}

}  // namespace ocsp
}  // namespace ssl
}  // namespace netlib
