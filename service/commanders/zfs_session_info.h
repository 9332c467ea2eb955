// commanders::zfs::SZfsSessionInfo: a snapshot send session of the ZFS agent, and its status.
//
//   if (auto session = zfs.FindSession(id); session && session->status == EZfsSessionStatus::Finished) ...
//
// A plain value.
#pragma once

#include <cstdint>
#include <string>

namespace commanders {
namespace zfs {

enum class EZfsSessionStatus : int32_t {
    Running = 0,
    Failed = 1,
    Finished = 2,
    Unknown = 3,
};

// Exact, case-sensitive: "Running", "Failed", "Finished"; any other text Unknown.
EZfsSessionStatus ZfsSessionStatusFromString(const std::string& text);

struct SZfsSessionInfo {
    // The session id as the agent gives it.
    std::string id;
    // The agent's session type, e.g. "SnapshotSend".
    std::string type;
    EZfsSessionStatus status = EZfsSessionStatus::Unknown;
    // Why a failed send failed, as its pipeline told the agent ("cannot receive ..."); empty when
    // the agent said nothing.
    std::string error;
};

}  // namespace zfs
}  // namespace commanders
