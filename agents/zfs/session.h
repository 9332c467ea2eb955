// zfssupport::CSession: a piece of work the ZFS agent runs in the background and answers about
// by its GUID while it runs (so far the snapshot send, snapshot_send_session.h), with its type
// and status and their texts, which the service reads back.
//
//   const boost::shared_ptr<CSession> session = SessionList::Instance().Find(id);
//   const std::string status = SSessionStatusToString(session->GetStatus());   // "Running"
#pragma once

#include <cstdint>
#include <string>

#include <boost/noncopyable.hpp>

#include "CommonLib/text/guid.h"

namespace zfssupport {

enum class SSessionType : int32_t {
    SnapshotSend = 0,
};

enum class SSessionStatus : int32_t {
    Running = 0,
    Failed = 1,
    Finished = 2,
};

// "SnapshotSend". Another value raises exc::runtime_exc_t "Unknown session type: [<value>]."
// with the trace line "Unable to convert SSessionType to string.".
std::string SSessionTypeToString(SSessionType type);
// "Running", "Failed" or "Finished". Another value raises exc::runtime_exc_t "Unknown session
// status: [<value>]." with the trace line "Unable to convert SSessionStatus to string.".
std::string SSessionStatusToString(SSessionStatus status);

class CSession : private boost::noncopyable {
public:
    virtual ~CSession();

    virtual SSessionType GetType() const = 0;
    virtual SSessionStatus GetStatus() = 0;
    virtual void Stop() = 0;

    // A new random GUID made at construction; it never changes.
    const guid::guid_t& GetId() const { return id_; }

protected:
    CSession();

private:
    const guid::guid_t id_;
};

}  // namespace zfssupport
