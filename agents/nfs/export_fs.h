// nfssupport::CExportFs: the host's NFS export table and /etc/exports, kept in step. The running
// table (what the kernel serves) is changed only through exportfs, one client entry per run, and
// read back from `exportfs -s`; after each change /etc/exports is rewritten from the running
// table when the two differ, the old file kept as /etc/exports.backup.
//
//   auto exports = nfssupport::CExportFs::Instance();
//   exports->ExportDir(SNfsExportPoint{"/tank/share", {SNfsClientEntry{"host1", {}}}});
//   nfs_export_points_t running = exports->ListExports();
//
// exportfs runs with an argument vector; a client target is "<client>:<path>" (an IPv6 client
// that `exportfs -s` lists bare goes back in brackets). An export request whose path is not
// absolute or holds a double quote, a backslash or a byte outside 32 to 126, or whose client is
// empty, begins with "-", holds a blank, a control byte, "(", ")", a double quote or ",", or holds
// a ":" without being an IPv6 address in brackets ("[::1]", "[fd00::]/64"), is refused before
// exportfs runs, and /etc/exports is never written with such a line (where an IPv6 client is
// spelt bare, as `exportfs -s` lists it: "::1", "fd00::/64"): exportfs would read such a
// client as options, the text after a client's ":" as the path ("127.0.0.1:/etc" exports
// "/etc:<path>"), a backslash as an octal escape (another folder exported), and the file's line
// would say more than was asked.
//
// exportfs exits 0 also when it exported nothing (a client name it cannot resolve), so every
// added client is read back from `exportfs -s`; one that is not listed fails the call, naming it.
// exportfs also enters a client in its table and then fails (a path it cannot stat): an add that
// fails removes again what `exportfs -s` lists that it did not before, for the path asked or for
// the path exportfs cut out of the target.
//
// Every operation adds its context text as a trace line to a failure ("Failed to export NFS
// share [<path>].", ...); apart from that undo of a failed add, nothing is rolled back. Not thread-safe: the
// agent calls it from its command thread only. The singleton is made on first use.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "CommonLib/text/date_time.h"
#include "nfs_model/nfs_client_entry.h"
#include "nfs_model/nfs_clients_statistics.h"
#include "nfs_model/nfs_export_point.h"

namespace nfssupport {

class CExportFs {
public:
    using strings_t = std::vector<std::string>;

    // `program` is found through PATH when it is a bare name; the backup is `exports_file` +
    // ".backup".
    explicit CExportFs(std::string program = "exportfs", std::string exports_file = "/etc/exports");

    // The object of the process, over "exportfs" and "/etc/exports".
    static std::shared_ptr<CExportFs> Instance();

    // Serves the path to exactly the entries given: running entries that differ from every
    // requested one are removed, the missing ones added; then /etc/exports is synchronised.
    void ExportDir(const SNfsExportPoint& point);
    // Removes every client of the path, then synchronises.
    void UnexportDir(const std::string& path);
    // Removes one client of the path when it is served, then synchronises.
    void RemoveClientEntry(const std::string& path, const std::string& client);
    // `exportfs -a` / `exportfs -ua`; /etc/exports is not read or written.
    void ExportAll();
    void UnexportAll();
    // The running table.
    nfs_export_points_t ListExports();
    // The journal's mount authentications between the two UTC times (CNfsStatisticsGetter).
    NfsClientsStatistics GetClientsStatistics(const boost::optional<util::CDateTime>& since,
                                              const boost::optional<util::CDateTime>& until);

    // The refusals of an export request named above: "Invalid NFS export path [<path>]: ..." and
    // "Invalid NFS client [<client>] for path [<path>]: ...". Options are not checked.
    static void CheckExportRequest(const SNfsExportPoint& point);

    // Runs exportfs; standard output and error lines into `out` and `err`. Any failure, also an
    // exit code other than 0, raises "Failed to run command [exportfs <arguments>], error code:
    // [<code or unknown>], stdOut: [<lines>], stdErr: [<lines>]" (the cause only in the log).
    void RunExportFs(const strings_t& arguments, strings_t& out, strings_t& err);
    nfs_export_points_t GetRuntimeExports();
    // "Unable to open file [<path>]" when the file cannot be opened.
    nfs_export_points_t ReadExportsFile();
    // Trimmed lines, comments and blank lines dropped, each parsed (octal escapes decoded for
    // exportfs output only), merged by path and validated.
    static nfs_export_points_t ParseExportsOutput(const strings_t& lines);
    static nfs_export_points_t ParseExportsFile(const strings_t& lines);
    // Joins the points of one path (in first-seen order); "Found duplicate client entries [<c>]".
    static nfs_export_points_t Merge(nfs_export_points_t points);
    // "Found several entries for one NFS export point [<path>]", "Empty NFS client list",
    // "Found several entries for NFS client [<client>]".
    static void ValidateExportPoints(const nfs_export_points_t& points);
    static void ValidateClients(const std::vector<SNfsClientEntry>& clients);
    static bool HasClientEntry(const std::string& path, const std::string& client,
                               const nfs_export_points_t& points);
    // "NFS client entry [<client>] for path [<path>] already exists" when it is served already;
    // "NFS client [<client>] for path [<path>] is not exported after [exportfs ...], which exited
    // with 0; stdErr: [<lines>]" when the running table afterwards lists neither the client nor a
    // client of the path that was not there before (exportfs lists a host by its canonical name).
    // After a failed run or read-back, the entries it added are removed again
    // (RemoveEntriesAddedSince); when that fails too, the failure gets the trace line "What
    // [exportfs ...] added before it failed could not be removed again: <why>".
    void AddClientToRuntime(const std::string& path, const SNfsClientEntry& entry);
    // Unexports each entry the running table lists now and `before` did not, of `path` or whose
    // client and path joined by ":" are the target text `asked`; each logged as a warning. Gives
    // "" or the failure's text.
    std::string RemoveEntriesAddedSince(const nfs_export_points_t& before, const std::string& path,
                                        const std::string& asked);
    void RemoveClientFromRuntime(const std::string& path, const std::string& client);
    void RemoveExportPointFromRuntime(const std::string& path);
    // Rewrites /etc/exports from the running table unless it describes it already.
    void SyncConfigFile();
    // Copies the file to the backup, then writes the lines into a new file beside it (mode and
    // owner of the old one) and renames it over, so the file is whole at every moment. A line
    // that fails the request checks (with an IPv6 client bare, not in brackets: "it holds \":\"
    // and is not an IPv6 address") is refused before anything is written.
    void SaveExportsFile(const nfs_export_points_t& points);

    // List editing; no program runs, no file is touched.
    static nfs_export_points_t UpdateClientEntry(const std::string& path, const SNfsClientEntry& entry,
                                                 nfs_export_points_t points);
    static nfs_export_points_t UpdateExportPoint(const SNfsExportPoint& point, nfs_export_points_t points);
    static nfs_export_points_t EraseExportPoint(const std::string& path, nfs_export_points_t points);
    static nfs_export_points_t EraseClientEntry(const std::string& path, const std::string& client,
                                                nfs_export_points_t points);

    const std::string& GetExportsFile() const { return exports_file_; }
    std::string GetBackupFile() const { return exports_file_ + ".backup"; }

private:
    std::string program_;
    std::string exports_file_;
};

}  // namespace nfssupport
