/*
 * Keeps revocation statuses in two levels, first by the hash algorithm of the certificate ID, then
 * by the ID itself. An ID made with one algorithm cannot match one made with another, so Lookup
 * builds an ID for each algorithm present and picks the newest answer. One mutex guards both
 * levels.
 */
#include "NetLib/netlib/ssl/certificate_status_cache.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "NetLib/netlib/ssl/ocsp/ocsp_utils.h"

namespace netlib {
namespace ssl {

SCertificateStatus CCertificateStatusCache::Lookup(const crypto::openssl::CX509& cert,
                                                   const crypto::openssl::CX509& issuer) {
    try {
        std::lock_guard<std::mutex> guard(lock_);
        SCertificateStatus best;
        for (const auto& entry : entries_) {
            const EVP_MD* digest = EVP_get_digestbyname(OBJ_nid2sn(entry.first));
            if (digest == nullptr) {
                throw exc::runtime_exc_t("Failed to convert nid(%1) to hash.", entry.first);
            }
            const SCertificateStatus found = Find(ocsp::CreateOcspCertId(cert, issuer, digest));
            // With statuses dated 100 under one algorithm and 200 under another, the second wins
            // whichever comes first; on a tie the first found stays. Age limits are not applied
            // here.
            if (found.status != kRevokeStatusUnknown && found.thisUpdate > best.thisUpdate) {
                best = found;
            }
        }
        return best;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to get revocation status from cache for certificate: %1.",
                                cert.GetSubjectName(), e);
    }
}

// Takes no lock: the caller must hold lock_. Lookup therefore calls this and not FindLocked, which
// would lock the same non-recursive mutex twice.
SCertificateStatus CCertificateStatusCache::Find(
    const boost::shared_ptr<crypto::openssl::CCertId>& id) const {
    const auto by_hash = entries_.find(ocsp::GetCertIdHashNid(*id));
    if (by_hash == entries_.end()) {
        return SCertificateStatus();
    }
    const auto found = by_hash->second.find(id);
    return found == by_hash->second.end() ? SCertificateStatus() : found->second;
}

SCertificateStatus CCertificateStatusCache::FindLocked(
    const boost::shared_ptr<crypto::openssl::CCertId>& id) const {
    std::lock_guard<std::mutex> guard(lock_);
    return Find(id);
}

void CCertificateStatusCache::Insert(const boost::shared_ptr<crypto::openssl::CCertId>& id,
                                     const SCertificateStatus& status) {
    const int nid = ocsp::GetCertIdHashNid(*id);
    // Lookup hashes every certificate with each algorithm stored here: one that names no digest
    // (a responder may name any object) would make every later Lookup fail.
    const EVP_MD* digest = EVP_get_digestbyname(OBJ_nid2sn(nid));
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Hashing an empty input is a trial run: a digest can be known by name while no loaded
    // provider implements it.
    if (digest == nullptr || EVP_Digest("", 0, hash, &length, digest, nullptr) != 1) {
        ERR_clear_error();
        throw exc::runtime_exc_t("Failed to convert nid(%1) to hash.", nid);
    }
    std::lock_guard<std::mutex> guard(lock_);
    auto by_hash = entries_.find(nid);
    if (by_hash == entries_.end()) {
        // The inner map needs its comparison function at construction, so it is made explicitly
        // and not through entries_[nid].
        by_hash = entries_.emplace(nid, by_id_t(&crypto::openssl::CCertId::Less)).first;
    }
    // The last insert wins for an equal ID, without comparing thisUpdate.
    by_hash->second[id] = status;
}

}  // namespace ssl
}  // namespace netlib
