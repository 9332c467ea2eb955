// kavor-storage-call: one storage operation in a process of its own, as the service process runs
// it, for the tests that kill the service between two steps: with --kill-at-database-step N the
// process sends itself SIGKILL just before its N-th database step; the agent gate (agent_fault_gate.h)
// kills it before or after an agent command. Exits 0 when the operation succeeded, 1 with the
// failure on standard error, 2 for a wrong command line.
//
//   kavor-storage-call CONFIG [--kill-at-database-step N] CreateShare DATASET MOUNTPOINT HOST[,HOST]
//   kavor-storage-call CONFIG UpdateShare DATASET MOUNTPOINT
//   kavor-storage-call CONFIG RestoreFromSnapshot DATASET SNAPSHOT
//   kavor-storage-call CONFIG RemoveShare DATASET WITHBACKUPS(true|false)
//   kavor-storage-call CONFIG BackupShareToLoop DATASET TARGET TARGETPATH
//   kavor-storage-call CONFIG Send SOURCE TARGET SNAPSHOT          (a full send, as RestoreFromBackup's)
//   kavor-storage-call CONFIG CreateBackup DATASET SNAPSHOT        (as the CreateBackup handler)
#include <signal.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "CommonLib/text/string_split.h"
#include "service/config/service_config.h"
#include "service/storage/share_lock.h"
#include "service/storage/storage_manager.h"

namespace {

int usage() {
    std::cerr << "Usage: kavor-storage-call CONFIG [--kill-at-database-step N] METHOD ARGUMENTS...\n";
    return 2;
}

std::vector<std::string> hosts_of(const std::string& text) {
    std::vector<std::string> hosts;
    util::str_split_nocase(text, ",", hosts);
    return hosts;
}

}  // namespace

int main(int argc, char** argv) {
    // As the service process: a write to an agent that has gone fails instead of ending it.
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return usage();
    }
    const std::string config = args.front();
    args.erase(args.begin());
    int kill_at = 0;
    if (args.size() >= 2 && args[0] == "--kill-at-database-step") {
        kill_at = std::atoi(args[1].c_str());
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() < 3) {
        return usage();
    }
    try {
        CServiceConfig::Instance().Load(config);
        int steps = 0;
        storage::SetDatabaseStepHook([&](const std::string&) {
            if (++steps == kill_at) {
                ::kill(::getpid(), SIGKILL);
            }
        });
        const std::string& method = args[0];
        const std::string& dataset = args[1];
        if (method == "CreateShare" && args.size() == 4) {
            storage::CreateShare(dataset, dataset, hosts_of(args[3]), boost::none, boost::none, args[2], "",
                                 true, true);
        } else if (method == "UpdateShare") {
            storage::UpdateSharePolicy(dataset, boost::none, boost::none, args[2], "", true);
        } else if (method == "RestoreFromSnapshot") {
            const SSessionInfo session = storage::RestoreFromSnapshot(dataset, args[2]);
            if (!session.isSucceeded) {
                std::cerr << session.errorMessage << "\n";
                return 1;
            }
        } else if (method == "RemoveShare") {
            storage::RemoveShare(dataset, args[2] == "true", true);
        } else if (method == "BackupShareToLoop" && args.size() == 4) {
            const boost::optional<SSnapshotInfo> sent = storage::BackupShareToLoop(dataset, args[2], args[3]);
            if (!sent || sent->status != ESnapshotStatus::Synchronized) {
                std::cerr << "nothing was sent\n";
                return 1;
            }
        } else if (method == "Send" && args.size() == 4) {
            const SSessionInfo session = storage::SendSnapshotAndWait(dataset, args[2], args[3], "", true);
            if (!session.isSucceeded) {
                std::cerr << session.errorMessage << "\n";
                return 1;
            }
        } else if (method == "CreateBackup") {
            const storage::share_names_guard_t names({dataset});
            const SShareInfo share = storage::GetShare(dataset);
            boost::optional<SSnapshotInfo> created;
            storage::CreateSnapshot(dataset, share.zfsDataset, args[2], created);
            if (!created) {
                std::cerr << "no snapshot\n";
                return 1;
            }
        } else {
            return usage();
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
