#include "agents/zfs/session_list.h"

#include <functional>
#include <string_view>

#include "CommonLib/errors/runtime_exc.h"

namespace zfssupport {

SessionList& SessionList::Instance() {
    static SessionList list;
    return list;
}

size_t SessionList::guid_hash_t::operator()(const guid::guid_t& id) const {
    char bytes[guid::guid_t::kSize];
    id.ToRawBytesChecked(bytes, sizeof bytes);
    return std::hash<std::string_view>()(std::string_view(bytes, sizeof bytes));
}

void SessionList::Add(const boost::shared_ptr<CSession>& session) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!sessions_.emplace(session->GetId(), session).second) {
        throw exc::runtime_exc_t("Unable to add session [%1] to session list. Guid is already present.",
                                 session->GetId());
    }
}

boost::shared_ptr<CSession> SessionList::Find(const guid::guid_t& id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = sessions_.find(id);
    return found == sessions_.end() ? boost::shared_ptr<CSession>() : found->second;
}

std::vector<boost::shared_ptr<CSession>> SessionList::List() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<boost::shared_ptr<CSession>> all;
    all.reserve(sessions_.size());
    for (const auto& entry : sessions_) {
        all.push_back(entry.second);
    }
    return all;
}

}  // namespace zfssupport
