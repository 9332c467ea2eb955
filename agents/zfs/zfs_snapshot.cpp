#include "agents/zfs/zfs_snapshot.h"

#include <boost/make_shared.hpp>
#include <boost/none.hpp>

#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/text/integer_parsing.h"
#include "CommonLib/text/string_split.h"
#include "agents/framework/run_command.h"
#include "agents/zfs/session_list.h"
#include "agents/zfs/snapshot_send_process.h"
#include "agents/zfs/snapshot_send_session.h"
#include "agents/zfs/zfs_exception.h"
#include "agents/zfs/zfs_handlers.h"
#include "agents/zfs/zfs_lib_instance_handler_holder.h"

namespace zfssupport {
namespace {

std::string ZfsSnapshotFullName(const std::string& dataset, const std::string& snapshot) {
    return format_message("%1@%2", dataset, snapshot);
}

// Runs the zfs tool to its end (no time-out, the command line logged, default signal handlers in
// the child); returns its standard output.
std::string run_zfs(const std::vector<std::string>& arguments) {
    std::string error_output;
    std::string standard_output;
    posix::RunCommand("zfs", arguments, error_output, standard_output, 0, boost::none, true, true);
    return standard_output;
}

// The snapshot opened through `library`, or "Failed to open ZFS snapshot." after its error.
boost::shared_ptr<CZfsHandler> open_snapshot(const CZfsLibHandler& library, const std::string& full_name) {
    const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
    zfs_handle_t* handle = lib->zfs_open(library.GetHandle(), full_name.c_str(), ZFS_TYPE_SNAPSHOT);
    if (handle == nullptr) {
        ThrowZfsError(library, "Failed to open ZFS snapshot.");
    }
    return boost::make_shared<CZfsHandler>(handle);
}

}  // namespace

void CZfsSnapshot::Create(const std::string& dataset, const std::string& snapshot) {
    try {
        const auto lib = CZfsLibInstanceHandlerHolder::GetInstance();
        const auto library = CZfsLibHandler::Create();
        const std::string full_name = ZfsSnapshotFullName(dataset, snapshot);
        if (lib->zfs_snapshot(library->GetHandle(), full_name.c_str(), B_FALSE, nullptr) != 0) {
            ThrowZfsError(*library, "");
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to create ZFS snapshot [%1] in the dataset [%2].", snapshot,
                                  dataset, e);
    }
}

void CZfsSnapshot::Remove(const std::string& dataset, const std::string& snapshot) {
    try {
        const auto library = CZfsLibHandler::Create();
        const auto handle = open_snapshot(*library, ZfsSnapshotFullName(dataset, snapshot));
        if (handle->GetLib()->zfs_destroy(handle->GetHandle(), B_FALSE) != 0) {
            ThrowZfsError(*library, "Failed to destroy ZFS snapshot.");
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to remove ZFS snapshot [%1] from the dataset [%2].", snapshot,
                                  dataset, e);
    }
}

std::vector<std::string> CZfsSnapshot::GetHolds(const std::string& dataset, const std::string& snapshot) {
    try {
        const auto library = CZfsLibHandler::Create();
        const auto handle = open_snapshot(*library, ZfsSnapshotFullName(dataset, snapshot));
        const auto& lib = handle->GetLib();
        nvlist_t* holds = nullptr;
        if (lib->zfs_get_holds(handle->GetHandle(), &holds) != 0) {
            if (holds != nullptr) {
                lib->nvlist_free(holds);
            }
            ThrowZfsError(*library, "Failed to list ZFS snapshot holds.");
        }
        std::vector<std::string> tags;
        try {
            for (nvpair_t* pair = lib->nvlist_next_nvpair(holds, nullptr); pair != nullptr;
                 pair = lib->nvlist_next_nvpair(holds, pair)) {
                tags.emplace_back(lib->nvpair_name(pair));
            }
        } catch (...) {
            lib->nvlist_free(holds);
            throw;
        }
        if (holds != nullptr) {
            lib->nvlist_free(holds);
        }
        return tags;
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to get holds for ZFS snapshot [%1], dataset [%2].", snapshot,
                                  dataset, e);
    }
}

void CZfsSnapshot::Clone(const std::string& dataset, const std::string& snapshot, const std::string& target) {
    try {
        run_zfs({"clone", ZfsSnapshotFullName(dataset, snapshot), target});
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to clone ZFS snapshot [%1] from the dataset [%2] to dataset [%3].",
                                  snapshot, dataset, target, e);
    }
}

void CZfsSnapshot::Hold(const std::string& tag, const std::string& dataset, const std::string& snapshot) {
    try {
        run_zfs({"hold", tag, ZfsSnapshotFullName(dataset, snapshot)});
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to hold ZFS snapshot [%1] for the dataset [%2].", snapshot, dataset,
                                  e);
    }
}

void CZfsSnapshot::Release(const std::string& tag, const std::string& dataset, const std::string& snapshot) {
    try {
        run_zfs({"release", tag, ZfsSnapshotFullName(dataset, snapshot)});
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to release ZFS snapshot [%1] for the dataset [%2].", snapshot,
                                  dataset, e);
    }
}

void CZfsSnapshot::Rollback(const std::string& dataset, const std::string& snapshot) {
    try {
        run_zfs({"rollback", ZfsSnapshotFullName(dataset, snapshot)});
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to rollback ZFS snapshot [%1] for the dataset [%2].", snapshot,
                                  dataset, e);
    }
}

uint64_t CZfsSnapshot::EstimateSendSize(const std::string& dataset, const std::string& base,
                                        const std::string& incremental) {
    try {
        const std::string base_full = ZfsSnapshotFullName(dataset, base);
        std::vector<std::string> arguments = {"send", "-P", "-v", "-n"};
        if (!incremental.empty()) {
            arguments.insert(arguments.end(), {"-i", base_full, ZfsSnapshotFullName(dataset, incremental)});
        } else {
            arguments.push_back(base_full);
        }
        std::vector<std::string> lines;
        util::str_split_char(run_zfs(arguments), '\n', lines, false);
        for (const std::string& line : lines) {
            std::vector<std::string> words;
            util::str_split(line, " \t\v\f\r", words, false);
            if (words.size() >= 2 && words[0] == "size") {
                return util::str_to_ullong(words[1]);
            }
        }
        return 0;
    } catch (const std::exception& e) {
        exc::rethrow_with_message(
            "Failed to get estimate size for ZFS snapshot send. Base snapshot [%1], incremental snapshot "
            "[%2] from "
            "the dataset [%3].",
            base, incremental, dataset, e);
    }
}

boost::shared_ptr<CSession> CZfsSnapshot::SendSnapshot(const std::string& dataset, const std::string& base,
                                                       const std::string& incremental,
                                                       const std::string& target, bool forceRecv) {
    const auto process =
        boost::make_shared<backup::CSnapshotSendProcess>(dataset, base, incremental, target, forceRecv);
    const auto session = boost::make_shared<backup::CSnapshotSendSession>(process);
    SessionList::Instance().Add(session);
    return session;
}

}  // namespace zfssupport
