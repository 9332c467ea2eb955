// crypto::openssl::CCertVerifierStore: what a verifier already found out about certificates,
// a status per certificate id (cert_id.h). Statuses are the user's (the backup-server client's
// chain verifier stores 1 for good, 2 for revoked); an unknown id gives 0. Ids are equal when
// OCSP_id_cmp finds them so, whatever objects hold them. No lock: one verifier on one
// connection at a time.
#pragma once

#include <map>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/cert_id.h"

namespace crypto {
namespace openssl {

class ICertVerifierStore {
public:
    virtual ~ICertVerifierStore() = default;
    virtual void SetStatus(const boost::shared_ptr<CCertId>& id, int status) = 0;
    virtual int GetStatus(const boost::shared_ptr<CCertId>& id) = 0;
};

class CCertVerifierStore : public ICertVerifierStore {
public:
    CCertVerifierStore() : statuses_(&CCertId::Less) {}
    // Replaces the status of an equal id, or adds the id.
    void SetStatus(const boost::shared_ptr<CCertId>& id, int status) override;
    // The status of an equal id; 0 for none.
    int GetStatus(const boost::shared_ptr<CCertId>& id) override;

private:
    using less_t = bool (*)(const boost::shared_ptr<CCertId>&, const boost::shared_ptr<CCertId>&);
    std::map<boost::shared_ptr<CCertId>, int, less_t> statuses_;
};

}  // namespace openssl
}  // namespace crypto
