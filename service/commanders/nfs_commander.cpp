/*
 * Turns each NFS operation into one exchange with the NFS agent. A method packs its parameters
 * into command arguments, Send passes them on under the "nfs" command class, and the reply, where
 * one is of use, is unpacked into plain values. All the operations run inside run_traced, so a
 * failure at any step, from packing to unpacking, reaches the caller with that operation's context
 * line added. Shutdown is the exception: it goes straight to the base class.
 */
#include "service/commanders/nfs_commander.h"

#include <exception>
#include <stdexcept>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/trace.h"
#include "nfs_model/nfs_model_args.h"
#include "service/commanders/command_trace.h"
#include "service/tpx_section.h"

namespace commanders {
namespace nfs {
namespace {

const char kCommandClass[] = "nfs";

}  // namespace

const std::string& GetNfsAgentPath() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::string path = "/opt/kavor/tpx/kavornfsagent";
    return path;
}

const SNfsClientEntry::options_t& GetDefaultNfsClientOptions() {
    static const SNfsClientEntry::options_t options;
    return options;
}

CNfsCommander::CNfsCommander(const std::string& executablePath, const agent_timing_t& timing)
    : CAgentCommon(executablePath, kNfsAgentLogName, "NfsAgent", kCommandClass, timing) {}

// An exception leaving a destructor would end the program, so a failed shutdown is logged here and
// goes no further. Callers who need to know of the failure call Shutdown themselves beforehand.
CNfsCommander::~CNfsCommander() {
    try {
        Shutdown();
    } catch (const std::exception& e) {
        service::tpx_section().error_with_exception("NFS agent shutdown failed due to", e);
    }
}

// A command is two elements: the line naming class and method, then the arguments line. Methods
// without parameters pass kFixedArgumentsLine as the second, the others the text ArgumentsLine
// makes of their arguments.
mtl::CMTLCommandArgs::ptr_t CNfsCommander::Send(const std::string& method, const std::string& argumentsLine) {
    return ExecuteCommand({CommandElementLine(kCommandClass, method), argumentsLine});
}

void CNfsCommander::ExportAll() {
    // The empty first text means no trace is opened, so success leaves no trace lines, while a
    // failure still gets its context.
    detail::run_traced("", "Failed to export all", [&] { Send("ExportAll", kFixedArgumentsLine); });
}

void CNfsCommander::UnexportAll() {
    detail::run_traced("", "Failed to unexport all", [&] { Send("UnexportAll", kFixedArgumentsLine); });
}

std::vector<std::string> CNfsCommander::GetExportStatistics(const util::CDateTime& since,
                                                            const util::CDateTime& until) {
    return detail::run_traced("", "Failed to get NFS clients statistics.", [&] {
        auto args = mtl::CMTLCommandArgs::Create();
        args->SetDateTime("since", since);
        args->SetDateTime("until", until);
        const mtl::CMTLCommandArgs::ptr_t reply = Send("GetExportStatistics", ArgumentsLine(*args));
        const uint64_t count = reply->GetUInt64("clientsCount");
        const mtl::CMTLCommandArgs::args_vector_ptr_t clients = reply->GetMtlArgsArray("clients");
        // Checked before the loop, since the elements are reached through this pointer. The
        // exception is thrown inside the traced body, so it too carries the context line.
        if (!clients) {
            throw exc::runtime_exc_t("GetExportStatistics: 'clients' output argument is null");
        }
        std::vector<std::string> addresses;
        // The count comes from the agent: never trust it beyond the elements really sent.
        for (uint64_t n = 0; n < count; ++n) {
            // at() checks the index: a count of 3 with two elements sent throws at n = 2, and the
            // whole call fails rather than returning a partial list. A count below the number sent
            // leaves the rest unread.
            const mtl::CMTLCommandArgs::ptr_t& client = clients->at(n);
            // Null elements are skipped, so the result can be shorter than the count.
            if (client) {
                addresses.push_back(client->GetString("client"));
            }
        }
        return addresses;
    });
}

void CNfsCommander::StartNfsServer() {
    detail::run_traced("Starting NFS server", "Failed to start NFS server",
                       [&] { Send("StartNfsServer", kFixedArgumentsLine); });
}

void CNfsCommander::StopNfsServer() {
    detail::run_traced("Stopping NFS server", "Failed to stop NFS server",
                       [&] { Send("StopNfsServer", kFixedArgumentsLine); });
}

void CNfsCommander::RestartNfsServer() {
    detail::run_traced("Restarting NFS server", "Failed to restart NFS server",
                       [&] { Send("RestartNfsServer", kFixedArgumentsLine); });
}

std::string CNfsCommander::GetNfsServerStatus() {
    return detail::run_traced("Get NFS server status", "Failed to get NFS server status", [&] {
        // The agent's status text is returned as received, with no check against known values.
        return Send("GetNfsServerStatus", kFixedArgumentsLine)->GetString("status");
    });
}

nfs_export_points_t CNfsCommander::ListExports() {
    return detail::run_traced("Get exports list", "Failed to get exports list", [&] {
        const mtl::CMTLCommandArgs::ptr_t reply = Send("ListExports", kFixedArgumentsLine);
        nfs_export_points_t points;
        const mtl::CMTLCommandArgs::args_vector_ptr_t elements = reply->GetMtlArgsArray("exportPoints");
        for (const mtl::CMTLCommandArgs::ptr_t& element : *elements) {
            // One element that cannot be read fails the whole call; no partial list is returned.
            points.push_back(ReadNfsExportPoint(*element));
        }
        return points;
    });
}

void CNfsCommander::ExportDir(const std::string& path, const std::vector<SNfsClientEntry>& entries) {
    detail::run_traced("Export directory", "Failed to export directory", [&] {
        auto args = mtl::CMTLCommandArgs::Create();
        args->SetString("path", path);
        // Set even when `entries` is empty, so the command then carries an empty "clients" array
        // rather than none. The order of the entries is kept.
        auto clients = boost::make_shared<std::vector<mtl::CMTLCommandArgs::ptr_t>>();
        for (const SNfsClientEntry& entry : entries) {
            clients->push_back(WriteNfsClients(entry));
        }
        args->SetMtlArgsArray("clients", clients);
        Send("ExportDir", ArgumentsLine(*args));
    });
}

void CNfsCommander::UnexportDir(const std::string& path) {
    detail::run_traced("Unexport directory", "Failed to unexport directory", [&] {
        auto args = mtl::CMTLCommandArgs::Create();
        args->SetString("path", path);
        Send("UnexportDir", ArgumentsLine(*args));
    });
}

void CNfsCommander::RemoveClientEntry(const std::string& path, const std::string& client) {
    detail::run_traced("Remove client entry", "Failed to remove client entry", [&] {
        auto args = mtl::CMTLCommandArgs::Create();
        args->SetString("path", path);
        // Path and client together name the entry to remove, whereas UnexportDir sends the path
        // alone.
        args->SetString("client", client);
        Send("RemoveClientEntry", ArgumentsLine(*args));
    });
}

void CNfsCommander::Shutdown() {
    // Runs without run_traced, so errors pass on as the base class throws them. The destructor
    // calls this again after an explicit call.
    ShutdownAgent("NFS");
}

}  // namespace nfs
}  // namespace commanders
