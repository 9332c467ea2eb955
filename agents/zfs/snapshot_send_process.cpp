#include "agents/zfs/snapshot_send_process.h"

#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/threads/shell_quote.h"
#include "agents/framework/agent_log_sections.h"

namespace zfssupport {
namespace backup {
namespace {

constexpr const char* kSignalEnd = "Child process has been terminated by signal [";

std::string full_name(const std::string& dataset, const std::string& snapshot) {
    return format_message("%1@%2", dataset, snapshot);
}

// True for the runner's report of a child that a signal ended (its fixed text).
bool ended_by_signal(const std::exception& e) {
    const auto* error = dynamic_cast<const exc::exc_base_t*>(&e);
    return error != nullptr && error->first_line().rfind(kSignalEnd, 0) == 0;
}

}  // namespace

CSnapshotSendProcess::CSnapshotSendProcess(const std::string& sourceDataset, const std::string& baseSnapshot,
                                           const std::string& incrementalSnapshot,
                                           const std::string& targetDataset, bool forceRecv)
    : sourceDataset_(sourceDataset),
      baseSnapshot_(baseSnapshot),
      incrementalSnapshot_(incrementalSnapshot),
      targetDataset_(targetDataset),
      forceRecv_(forceRecv) {
    Start();
}

CSnapshotSendProcess::~CSnapshotSendProcess() = default;

std::string CSnapshotSendProcess::BuildCommandText(const std::string& baseFullName,
                                                   const std::string& incrementalFullName,
                                                   const std::string& targetDataset, bool forceRecv) {
    std::string text = "zfs send -P -v ";
    if (!incrementalFullName.empty()) {
        text += "-i " + posix::quote_shell_argument(baseFullName) + " " +
                posix::quote_shell_argument(incrementalFullName);
    } else {
        text += posix::quote_shell_argument(baseFullName);
    }
    text += " | zfs receive ";
    if (forceRecv) {
        text += "-F ";
    }
    text += posix::quote_shell_argument(targetDataset);
    return text;
}

void CSnapshotSendProcess::Start() {
    const std::string base = full_name(sourceDataset_, baseSnapshot_);
    const std::string incremental =
        incrementalSnapshot_.empty() ? std::string() : full_name(sourceDataset_, incrementalSnapshot_);
    logging::trace_t trace(library_log(),
                           format_message("Start snapshot sending process. Source [%1], incremental source "
                                          "snapshot [%2], destination [%3]",
                                          base, incremental, targetDataset_));
    try {
        posix::CChildProcess::SStartParams params(
            library_log(), {"-c", BuildCommandText(base, incremental, targetDataset_, forceRecv_)}, true);
        params.SetCloseOtherDescriptors(true);
        runner_ = std::make_unique<CAsyncProcRunner>(
            "bash", params, [this](std::string line) { OnStdoutLine(std::move(line)); },
            [this](std::string line) { OnStderrLine(std::move(line)); });
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to start snapshot sending process.", e);
    }
    trace.ok();
}

SSessionStatus CSnapshotSendProcess::GetStatus() {
    if (runner_->IsRunning()) {
        return SSessionStatus::Running;
    }
    try {
        return runner_->Wait() == 0 ? SSessionStatus::Finished : SSessionStatus::Failed;
    } catch (const std::exception& e) {
        // A pipeline that a signal ended (Stop, or a kill from outside) did not finish its send.
        if (ended_by_signal(e)) {
            return SSessionStatus::Failed;
        }
        throw;
    }
}

void CSnapshotSendProcess::Stop() {
    runner_->Terminate();
}

std::pair<uint64_t, uint64_t> CSnapshotSendProcess::GetStatistics() const {
    return progress_.GetStatistics();
}

std::string CSnapshotSendProcess::GetErrorText() const {
    return progress_.GetText();
}

void CSnapshotSendProcess::OnStdoutLine(std::string line) {
    library_log().message("[Snapshot send] Dummy callback: raw string [%1]", line);
}

void CSnapshotSendProcess::OnStderrLine(std::string line) {
    library_log().message("[Snapshot send] Parser callback: raw string [%1]", line);
    progress_.OnLine(line);
}

}  // namespace backup
}  // namespace zfssupport
