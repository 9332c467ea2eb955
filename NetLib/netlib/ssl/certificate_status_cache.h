// netlib::ssl::CCertificateStatusCache: the process's memory of revocation statuses, keyed by
// OCSP certificate id; the revocation checks look here before they ask OCSP or download CRLs:
//
//   cache.Insert(id, status);                     // under the responder's id (SHA-1, SHA-256...)
//   cache.Lookup(cert, issuer);                   // the best record over every hash in use
//
// Entries never expire and are never removed; a later insert under an equal id replaces the
// record; the reader judges freshness. Lookup and Insert hold the cache's mutex for their whole
// work, so any thread may call them.
#pragma once

#include <map>
#include <mutex>
#include <unordered_map>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/cert_id.h"
#include "NetLib/netlib/ssl/revoke_status.h"

namespace netlib {
namespace ssl {

class CCertificateStatusCache {
public:
    CCertificateStatusCache() = default;

    // Of the records stored for the pair under each hash algorithm in use, the known one with
    // the latest thisUpdate (the first found on a tie; one with thisUpdate 0 or less never);
    // else the initial record. Failures get the trace line "Failed to get revocation status
    // from cache for certificate: <subject>.".
    SCertificateStatus Lookup(const crypto::openssl::CX509& cert, const crypto::openssl::CX509& issuer);
    // The record stored under an id equal to `id`, or the initial record. No lock: for callers
    // that hold it (FindLocked takes it).
    SCertificateStatus Find(const boost::shared_ptr<crypto::openssl::CCertId>& id) const;
    SCertificateStatus FindLocked(const boost::shared_ptr<crypto::openssl::CCertId>& id) const;
    // Stores a copy of `status` under `id` (the cache keeps the id). An id whose hash algorithm
    // is no digest this process can compute is refused with "Failed to convert nid(<nid>) to
    // hash." and nothing is stored, so that Lookup keeps working for every certificate.
    void Insert(const boost::shared_ptr<crypto::openssl::CCertId>& id, const SCertificateStatus& status);

private:
    using less_t = bool (*)(const boost::shared_ptr<crypto::openssl::CCertId>&,
                            const boost::shared_ptr<crypto::openssl::CCertId>&);
    using by_id_t = std::map<boost::shared_ptr<crypto::openssl::CCertId>, SCertificateStatus, less_t>;

    std::unordered_map<int, by_id_t> entries_;  // hash algorithm NID -> records; guarded by lock_
    mutable std::mutex lock_;
};

}  // namespace ssl
}  // namespace netlib
