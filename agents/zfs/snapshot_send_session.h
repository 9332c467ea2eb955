// zfssupport::backup::CSnapshotSendSession: the session of one snapshot send
// (CSnapshotSendProcess), as the session list keeps it and the "zfs" commands find it.
//
//   auto session = boost::make_shared<CSnapshotSendSession>(process);
//   SessionList::Instance().Add(session);
//   session->GetStatistics();   // (estimated bytes, transferred bytes)
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <boost/shared_ptr.hpp>

#include "agents/zfs/session.h"
#include "agents/zfs/snapshot_send_process.h"

namespace zfssupport {
namespace backup {

class CSnapshotSendSession : public CSession {
public:
    explicit CSnapshotSendSession(const boost::shared_ptr<CSnapshotSendProcess>& process);

    SSessionType GetType() const override { return SSessionType::SnapshotSend; }
    // The process's status (CSnapshotSendProcess::GetStatus).
    SSessionStatus GetStatus() override { return process_->GetStatus(); }
    // Ends the send; the session stays listed.
    void Stop() override { process_->Stop(); }
    std::pair<uint64_t, uint64_t> GetStatistics() const { return process_->GetStatistics(); }
    // What the pipeline wrote that was no progress (CSnapshotSendProcess::GetErrorText).
    std::string GetErrorText() const { return process_->GetErrorText(); }

private:
    const boost::shared_ptr<CSnapshotSendProcess> process_;
};

}  // namespace backup
}  // namespace zfssupport
