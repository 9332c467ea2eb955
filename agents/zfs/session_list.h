// SessionList: the process's sessions by GUID. A session stays listed until the process ends,
// finished or failed ones included, so the service can still ask about it.
//
//   SessionList::Instance().Add(session);
//   const boost::shared_ptr<CSession> found = SessionList::Instance().Find(id);   // empty: none
//
// Thread-safe: one mutex serialises Add, Find and List; the references they hand out keep the
// sessions alive after it is released.
#pragma once

#include <mutex>
#include <unordered_map>
#include <vector>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/text/guid.h"
#include "agents/zfs/session.h"

namespace zfssupport {

class SessionList : private boost::noncopyable {
public:
    // The process's one list, made on first use; destroyed at exit, releasing every session.
    static SessionList& Instance();

    // Adds `session` under its GetId. A GUID already present raises exc::runtime_exc_t "Unable to
    // add session [<GUID>] to session list. Guid is already present." and changes nothing.
    void Add(const boost::shared_ptr<CSession>& session);
    // The session with `id`, or an empty reference.
    boost::shared_ptr<CSession> Find(const guid::guid_t& id) const;
    // Every session, in no defined order.
    std::vector<boost::shared_ptr<CSession>> List() const;

private:
    SessionList() = default;

    struct guid_hash_t {
        size_t operator()(const guid::guid_t& id) const;
    };

    mutable std::mutex mutex_;
    std::unordered_map<guid::guid_t, boost::shared_ptr<CSession>, guid_hash_t>
        sessions_;  // guarded by mutex_
};

}  // namespace zfssupport
