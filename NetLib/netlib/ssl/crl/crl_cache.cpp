#include "NetLib/netlib/ssl/crl/crl_cache.h"

#include "CommonLib/config/agent_options.h"
#include "network/net_section.h"

namespace netlib {
namespace ssl {
namespace crl {

namespace {

const char kTimeFormat[] = "%Y-%m-%d %H:%M:%S";

}  // namespace

CrlCache& CrlCache::Instance() {
    static CrlCache cache;
    return cache;
}

std::shared_ptr<CX509Crl> CrlCache::Get(const std::string& url) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = entries_.find(url);
    if (found == entries_.end()) {
        return nullptr;
    }
    const datetime::CDateTime now = datetime::CDateTime::NowUtc();
    const int64_t now_sec = now.GetUnixTime();
    const int64_t downloaded_sec = found->second.downloadTime.GetUnixTime();
    if (now_sec < downloaded_sec) {
        io::net::net_section().error("CrlCache: current time [%1] is less than download time [%2]",
                                     now.ToString(kTimeFormat),
                                     found->second.downloadTime.ToString(kTimeFormat));
        entries_.erase(found);
        return nullptr;
    }
    if (static_cast<uint64_t>(now_sec - downloaded_sec) >= lifetimeSec_) {
        entries_.erase(found);
        return nullptr;
    }
    const auto& crl = found->second.crl;
    if (now_sec > crl->GetNextUpdate().GetUnixTime()) {
        entries_.erase(found);
        return nullptr;
    }
    const int64_t live_sec =
        static_cast<int64_t>(CAgentOptions::Instance().GetObjectStorageTlsRevocationCrlLiveHours()) * 3600;
    if (now_sec >= crl->GetLastUpdate().GetUnixTime() + live_sec) {
        entries_.erase(found);
        return nullptr;
    }
    return crl;
}

void CrlCache::Put(const std::string& url, std::shared_ptr<CX509Crl> crl,
                   const datetime::CDateTime& downloadTime) {
    std::lock_guard<std::mutex> guard(lock_);
    entries_[url] = entry_t{std::move(crl), downloadTime};
}

void CrlCache::SetLifetime(uint64_t seconds) {
    std::lock_guard<std::mutex> guard(lock_);
    lifetimeSec_ = seconds;
}

}  // namespace crl
}  // namespace ssl
}  // namespace netlib
