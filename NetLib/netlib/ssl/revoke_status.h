// netlib::ssl::SCertificateStatus: the revocation decision about one certificate, as a
// revocation check, an OCSP single response or a CRL gives it, and as the status cache
// (certificate_status_cache.h) keeps it:
//
//   netlib::ssl::SCertificateStatus status;                  // Unknown, source Unknown
//   netlib::ssl::ERevokeStatusToString(status.status);       // "Unknown"
#pragma once

#include <cstdint>
#include <string>

namespace netlib {
namespace ssl {

enum ERevokeStatus : int32_t {
    kRevokeStatusUnknown = 0,
    kRevokeStatusGood = 1,
    kRevokeStatusRevoked = 2,
};

enum ERevokeStatusSource : int32_t {
    kRevokeStatusSourceUnknown = 0,
    kRevokeStatusSourceCrl = 1,
    kRevokeStatusSourceOcsp = 2,
};

// "Unknown", "Good", "Revoked"; any other value throws exc::runtime_exc_t "Unknown
// ERevokeStatus: <value>.".
std::string ERevokeStatusToString(int32_t status);
// "Unknown", "Crl", "Ocsp"; any other value throws exc::runtime_exc_t "Unknown
// ERevokeStatusSource: <value>.".
std::string ERevokeStatusSourceToString(int32_t source);

struct SCertificateStatus {
    // The initial record: Unknown from an unknown source, both times 0.
    SCertificateStatus() = default;
    // `status` (Good for the Good record) from an unknown source, both times 0.
    explicit SCertificateStatus(ERevokeStatus status) : status(status) {}

    ERevokeStatus status = kRevokeStatusUnknown;
    ERevokeStatusSource source = kRevokeStatusSourceUnknown;
    // The revocation reason text of a certificate that OCSP reports revoked; empty otherwise.
    std::string reason;
    // Seconds since 1970-01-01 UTC; nextUpdate 0 counts as none.
    int64_t thisUpdate = 0;
    int64_t nextUpdate = 0;
};

}  // namespace ssl
}  // namespace netlib
