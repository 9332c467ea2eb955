// zfssupport::backup::CSnapshotSendProcess: one snapshot send into another dataset, running in the
// background as the bash pipeline
//
//   zfs send -P -v [-i BASE] SNAPSHOT | zfs receive [-F] TARGET
//
// with each name one literal shell word, its progress read from the pipeline's standard error
// (CSnapshotSendProgress) and its status from bash's exit code, which is that of the receive.
//
//   auto process = boost::make_shared<CSnapshotSendProcess>("tank/a", "s1", "s2", "tank/b", false);
//   process->GetStatus();       // SSessionStatus::Running until bash has ended
//   process->GetStatistics();   // (estimated bytes, transferred bytes)
//
// The pipeline runs in a process group of its own: Stop and the destructor end all of it. Log
// lines go to "zfslib". One owner thread calls GetStatus and Stop; GetStatistics is thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <boost/noncopyable.hpp>

#include "agents/framework/async_proc_runner.h"
#include "agents/zfs/session.h"
#include "agents/zfs/snapshot_send_progress.h"

namespace zfssupport {
namespace backup {

class CSnapshotSendProcess : private boost::noncopyable {
public:
    // Starts the pipeline (`incrementalSnapshot` empty: a full send of `baseSnapshot`). A failure
    // to start is rethrown with the trace line "Failed to start snapshot sending process.".
    CSnapshotSendProcess(const std::string& sourceDataset, const std::string& baseSnapshot,
                         const std::string& incrementalSnapshot, const std::string& targetDataset,
                         bool forceRecv);
    // Ends a pipeline still running and waits for it.
    ~CSnapshotSendProcess();

    // Running while bash runs; then Finished for exit code 0 and Failed for any other code or when
    // the pipeline was ended by a signal (Stop). Other failures of the runner pass on.
    SSessionStatus GetStatus();
    // Kills the whole pipeline when it still runs.
    void Stop();
    // (estimated bytes, transferred bytes).
    std::pair<uint64_t, uint64_t> GetStatistics() const;
    // What the send and the receive wrote to standard error that was no progress line (why a
    // receive failed, for one); see CSnapshotSendProgress::GetText. Thread-safe.
    std::string GetErrorText() const;

    // The runner's line handlers: standard output is only logged; standard error is logged and
    // read for progress, and what is no progress is kept as the error text.
    void OnStdoutLine(std::string line);
    void OnStderrLine(std::string line);

    // The pipeline's shell text for the full names (`incrementalFullName` empty: a full send).
    static std::string BuildCommandText(const std::string& baseFullName,
                                        const std::string& incrementalFullName,
                                        const std::string& targetDataset, bool forceRecv);

private:
    void Start();

    const std::string sourceDataset_;
    const std::string baseSnapshot_;
    const std::string incrementalSnapshot_;
    const std::string targetDataset_;
    const bool forceRecv_;
    CSnapshotSendProgress progress_;
    std::unique_ptr<CAsyncProcRunner> runner_;
};

}  // namespace backup
}  // namespace zfssupport
