#include "agents/zfs/snapshot_send_session.h"

namespace zfssupport {
namespace backup {

CSnapshotSendSession::CSnapshotSendSession(const boost::shared_ptr<CSnapshotSendProcess>& process)
    : process_(process) {}

}  // namespace backup
}  // namespace zfssupport
