// netlib::ssl::crl::CrlCache: the process's downloaded CRLs by URL, so that the revocation checks
// of many handshakes download each CRL once:
//
//   auto& cache = netlib::ssl::crl::CrlCache::Instance();
//   if (auto crl = cache.Get(url)) use(crl);
//   else cache.Put(url, downloaded, datetime::CDateTime::NowUtc());
//
// An entry counts for 3 hours after its download, until the CRL's nextUpdate, and until 168
// hours (CAgentOptions' CRL live time) after the CRL's lastUpdate; Get drops an entry past any
// of these, and one downloaded "after now" (the clock went back: logged). No size limit, no
// background expiry. Get and Put hold the cache's mutex for their whole work; downloads run
// outside it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "CommonLib/text/datetime/date_time.h"
#include "NetLib/netlib/ssl/crl/x509_crl.h"

namespace netlib {
namespace ssl {
namespace crl {

class CrlCache {
public:
    static constexpr uint64_t kDefaultLifetimeSec = 10800;

    // Made on first use, destroyed at exit.
    static CrlCache& Instance();

    CrlCache() = default;

    // The cached CRL of `url` (exact bytes), or an empty pointer (also after dropping a stale
    // entry). A failure to read the CRL's times leaves the entry in place.
    std::shared_ptr<CX509Crl> Get(const std::string& url);
    // Inserts or replaces the entry of `url`.
    void Put(const std::string& url, std::shared_ptr<CX509Crl> crl, const datetime::CDateTime& downloadTime);
    void SetLifetime(uint64_t seconds);

private:
    struct entry_t {
        std::shared_ptr<CX509Crl> crl;
        datetime::CDateTime downloadTime{true};
    };

    std::mutex lock_;
    std::unordered_map<std::string, entry_t> entries_;  // guarded by lock_
    uint64_t lifetimeSec_ = kDefaultLifetimeSec;        // guarded by lock_
};

}  // namespace crl
}  // namespace ssl
}  // namespace netlib
