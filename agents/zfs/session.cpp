#include "agents/zfs/session.h"

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"

namespace zfssupport {

std::string SSessionTypeToString(SSessionType type) {
    try {
        switch (type) {
            case SSessionType::SnapshotSend:
                return "SnapshotSend";
        }
        throw exc::runtime_exc_t("Unknown session type: [%1].", std::to_string(static_cast<int32_t>(type)));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable to convert SSessionType to string.", e);
    }
}

std::string SSessionStatusToString(SSessionStatus status) {
    try {
        switch (status) {
            case SSessionStatus::Running:
                return "Running";
            case SSessionStatus::Failed:
                return "Failed";
            case SSessionStatus::Finished:
                return "Finished";
        }
        throw exc::runtime_exc_t("Unknown session status: [%1].",
                                 std::to_string(static_cast<int32_t>(status)));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable to convert SSessionStatus to string.", e);
    }
}

CSession::CSession() : id_(guid::guid_t::Create()) {}

CSession::~CSession() = default;

}  // namespace zfssupport
