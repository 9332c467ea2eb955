// crypto::openssl::CCertId: the owner of one OpenSSL OCSP certificate id (hash algorithm,
// issuer name hash, issuer key hash, serial number), as the revocation checks build them for
// their requests and as the keys of a certificate status store (cert_verifier_store.h):
//
//   auto id = crypto::openssl::CreateCertId(OCSP_cert_to_id(nullptr, leaf, issuer));
//   crypto::openssl::CCertId::Equals(id->Get(), other->Get());
//
// Ids are ordered by OCSP_id_cmp: issuer hashes first, then the serial number. Held through
// boost::shared_ptr; not changed after creation, so readers on several threads are fine.
#pragma once

#include <openssl/ocsp.h>

#include <boost/shared_ptr.hpp>

namespace crypto {
namespace openssl {

class CCertId {
public:
    // Takes ownership of `id` (may be null).
    explicit CCertId(OCSP_CERTID* id = nullptr) noexcept : id_(id) {}
    // OCSP_CERTID_free of an id still held.
    ~CCertId();
    CCertId(const CCertId&) = delete;
    CCertId& operator=(const CCertId&) = delete;

    // The id, still owned by the holder.
    OCSP_CERTID* Get() const noexcept { return id_; }
    // The id for the caller, who frees it; the holder is empty afterwards.
    OCSP_CERTID* Release() noexcept;

    // `target` takes a duplicate of `id` (freeing what it held). CSslExc "Failed to duplicate
    // certificate id" when OpenSSL cannot copy it; the target is then unchanged.
    static void Duplicate(CCertId& target, OCSP_CERTID* id);

    static bool Equals(const OCSP_CERTID* a, const OCSP_CERTID* b);
    static bool NotEquals(const OCSP_CERTID* a, const OCSP_CERTID* b);
    static bool IsLess(const OCSP_CERTID* a, const OCSP_CERTID* b);
    // IsLess of the held ids: the ordering of the certificate status store.
    static bool Less(const boost::shared_ptr<CCertId>& a, const boost::shared_ptr<CCertId>& b);

private:
    OCSP_CERTID* id_;
};

// A new holder of a duplicate of `id` (not taken over). CSslExc "Failed to duplicate
// certificate id".
boost::shared_ptr<CCertId> CreateCertIdCopy(OCSP_CERTID* id);
// A new holder that owns `id`.
boost::shared_ptr<CCertId> CreateCertId(OCSP_CERTID* id);

}  // namespace openssl
}  // namespace crypto
