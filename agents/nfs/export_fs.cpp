/*
 * Changes NFS exports by running exportfs and then brings the exports file into line with what
 * exportfs lists: the running table leads and the file follows. ExportDir, UnexportDir and
 * RemoveClientEntry alter the table and finish with SyncConfigFile, which rewrites the file only
 * if it differs. Lines from both sources go through parse_lines, so later code can count on one
 * entry per path and one per client. The Update and Erase functions edit a list passed by value
 * and touch neither table nor file. Nested rethrows add a trace line as a failure travels up.
 */
#include "agents/nfs/export_fs.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <fstream>
#include <utility>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/path_utils.h"
#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/text/string_ops.h"
#include "CommonLib/text/trimming_and_affixes.h"
#include "CommonLib/threads/child_process.h"
#include "CommonLib/threads/errno_exc.h"
#include "agents/framework/agent_log_sections.h"
#include "agents/framework/async_proc_runner.h"
#include "agents/nfs/nfs_export_line.h"
#include "agents/nfs/nfs_statistics_getter.h"

namespace nfssupport {
namespace {

// exportfs cuts a target at its first ":" outside brackets: an IPv6 client as `exportfs -s` lists
// it ("::1", "fd00::/64") goes back in brackets.
std::string target(const std::string& client, const std::string& path) {
    if (client.find(':') != std::string::npos && client[0] != '[') {
        return "[" + client + "]:" + path;
    }
    return client + ":" + path;
}

// An IPv6 address, then nothing or "/<prefix length>".
bool ipv6_with_prefix(const std::string& address, const std::string& rest) {
    in6_addr parsed{};
    // inet_pton takes the bare address only and returns 1 just for a valid one, so the prefix has
    // to be split off by the caller.
    if (::inet_pton(AF_INET6, address.c_str(), &parsed) != 1) {
        return false;
    }
    if (rest.empty()) {
        return true;
    }
    // A slash and one to three digits. With the digit test below, std::stoi gets at most 999 and
    // cannot throw; then "/128" passes, while "/129" and a lone "/" do not.
    if (rest[0] != '/' || rest.size() < 2 || rest.size() > 4) {
        return false;
    }
    for (size_t i = 1; i < rest.size(); ++i) {
        if (rest[i] < '0' || rest[i] > '9') {
            return false;
        }
    }
    return std::stoi(rest.substr(1)) <= 128;
}

// Where a client may hold a ":": exportfs takes an IPv6 client in brackets on its command line
// ("[::1]", "[fd00::]/64"), while /etc/exports and `exportfs -s` spell it bare ("::1"; in the
// file, brackets would be part of a name).
enum class client_form_t { kRequest, kFileLine };

bool ipv6_client(const std::string& client, client_form_t form) {
    if (form == client_form_t::kFileLine) {
        // "fd00::/64" is split into "fd00::" and "/64". Without a slash the first substr runs to
        // the end of the text and the rest is empty.
        const std::string::size_type slash = client.find('/');
        return ipv6_with_prefix(client.substr(0, slash),
                                slash == std::string::npos ? std::string() : client.substr(slash));
    }
    // In "[fd00::]/64" the closing bracket is at index 7, so the address is the 6 characters from
    // index 1 and the rest is "/64". Text after the bracket that is not a prefix makes the client
    // invalid.
    const std::string::size_type close = client.find(']');
    return !client.empty() && client[0] == '[' && close != std::string::npos &&
           ipv6_with_prefix(client.substr(1, close - 1), client.substr(close + 1));
}

bool printable(char c) {
    // Plain char may be signed, which would make a byte such as 0xC3 negative. The range lets the
    // blank (32) through but not tab, newline or DEL (127); callers that must refuse blanks test
    // for them separately.
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 32 && byte <= 126;
}

// Why `path` cannot go into an export line as asked, or "".
std::string path_fault(const std::string& path) {
    // The test for an empty path comes first, so path[0] below it is always a real character.
    if (path.empty() || path[0] != '/') {
        return "it is not absolute";
    }
    // Blanks are allowed in a path, unlike in a client or an option: "/srv/my data" has no fault
    // here.
    for (char c : path) {
        if (c == '"') {
            return "it holds a double quote";
        }
        if (c == '\\') {
            // exportfs reads "\ooo" as an octal escape, so it would export another folder than
            // the one named (".../a\101" as ".../aA", "\057" a "/"), and a later unexport by
            // the same text would not find it. Refused, not encoded.
            return "it holds a backslash, which exportfs would read as an octal escape and export another "
                   "folder";
        }
        if (!printable(c)) {
            return "it holds a byte outside the printable ASCII characters";
        }
    }
    return "";
}

// Why `client` cannot go to exportfs or into an export line, or "". A leading "-" would make
// exportfs read the target as options.
std::string client_fault(const std::string& client, client_form_t form) {
    // Must stay ahead of the test of client[0].
    if (client.empty()) {
        return "it is empty";
    }
    if (client[0] == '-') {
        return "it begins with \"-\"";
    }
    for (char c : client) {
        if (c == ' ' || !printable(c)) {
            return "it holds a blank or a control byte";
        }
        // These characters delimit the option list in an export line. A client "host(rw)" would
        // otherwise bring options of its own into the line.
        if (c == '(' || c == ')' || c == '"' || c == ',') {
            return "it holds \"(\", \")\", a double quote or \",\"";
        }
    }
    // exportfs takes what follows the first ":" of "<client>:<path>" for the path:
    // "127.0.0.1:/etc" would export "/etc:<path>".
    if (client.find(':') != std::string::npos && !ipv6_client(client, form)) {
        // The form decides which spelling is accepted, so the message has to follow it: brackets
        // are asked for only in a request.
        return form == client_form_t::kRequest ? "it holds \":\" and is not an IPv6 address in brackets"
                                               : "it holds \":\" and is not an IPv6 address";
    }
    return "";
}

// Why an option cannot go into an export line, or "".
std::string option_fault(const std::string& name, const std::string& value) {
    // Only the name is required; an empty value passes.
    if (name.empty()) {
        return "its name is empty";
    }
    // Name and value are scanned as one string because the same characters are forbidden in both.
    // "=" and ":" are not among them, so a value may hold either.
    for (char c : name + value) {
        if (c == ' ' || !printable(c) || c == '(' || c == ')' || c == '"' || c == ',') {
            return "it holds a blank, a control byte, \"(\", \")\", a double quote or \",\"";
        }
    }
    return "";
}

// Trims, drops blank lines and comments, parses, merges and validates.
nfs_export_points_t parse_lines(const CExportFs::strings_t& lines, bool decode) {
    // `decode` is handed to the line parser unchanged; the two callers differ in nothing else. One
    // line that fails to parse fails the whole list, so callers never get a partial table.
    nfs_export_points_t points;
    for (const std::string& raw : lines) {
        // Trimmed before the test for "#", so an indented comment line is dropped too.
        std::string line = util::str_trim(raw, " \t\n");
        // Tabs inside the line become blanks as well, which leaves the parser a single kind of
        // separator.
        for (char& c : line) {
            if (c == '\t') {
                c = ' ';
            }
        }
        // Only a "#" at the start of the line drops it; one further on stays in the text given to
        // the parser.
        if (line.empty() || line[0] == '#') {
            continue;
        }
        points.push_back(ParseNfsExportLine(line, decode));
    }
    // Merging has to come before validation, since a path may be spread over several lines: "/srv
    // a(rw)" and "/srv b(ro)" become one point with two clients. Validation refuses a path that
    // occurs twice.
    points = CExportFs::Merge(std::move(points));
    CExportFs::ValidateExportPoints(points);
    return points;
}

// Writes all of `text` or throws. A single write may take only part: if 4 of 10 bytes go out, the
// next round starts at offset 4 with 6 left. An empty text makes no call at all.
void write_whole(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0) {
            // Interrupted by a signal before anything was written, so the same range is tried
            // again.
            if (errno == EINTR) {
                continue;
            }
            throw posix::errno_exc_t("Failed to write data into file.", errno);
        }
        done += static_cast<size_t>(written);
    }
}

// Writes `text` into a new file beside `path` with the mode and owner of `path`, then renames it
// over `path`: a reader sees the old file or the new one, never a part.
void replace_file(const std::string& path, const std::string& text) {
    // Read first because its mode and owner are needed below; a missing `path` also fails here,
    // before a temporary file exists.
    struct stat old_status {};
    if (::stat(path.c_str(), &old_status) != 0) {
        throw posix::errno_exc_t("Unable to open file [" + path + "]", errno);
    }
    // In the same directory, and so normally on the same file system, because rename cannot move a
    // file from one file system to another.
    std::string temp = path + ".XXXXXX";
    // mkstemp replaces the six X characters in `temp` itself, so the later calls and messages use
    // the real name.
    const int fd = ::mkstemp(&temp[0]);
    if (fd < 0) {
        throw posix::errno_exc_t("Unable to open file [" + temp + "]", errno);
    }
    try {
        // mkstemp creates the file for its owner alone, so without this step other readers of the
        // old file could lose access. The mask 07777 keeps the permission and special bits and
        // drops the file type that st_mode also holds.
        if (::fchmod(fd, old_status.st_mode & 07777) != 0 ||
            ::fchown(fd, old_status.st_uid, old_status.st_gid) != 0) {
            throw posix::errno_exc_t("Failed to set the mode of file [" + temp + "].", errno);
        }
        write_whole(fd, text);
        // Flushed before the rename, so that after a crash the name does not lead to a file whose
        // data never reached the disk.
        if (::fsync(fd) != 0) {
            throw posix::errno_exc_t("Failed to flush file [" + temp + "].", errno);
        }
        const int closed = ::close(fd);
        if (closed != 0) {
            ::unlink(temp.c_str());
            throw posix::errno_exc_t("Failed to close file [" + temp + "].", errno);
        }
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        // unlink may overwrite errno, and the exception has to carry the error of the rename.
        const int error = errno;
        ::unlink(temp.c_str());
        errno = error;
        throw posix::errno_exc_t("Failed to rename file [" + temp + "] to [" + path + "].", errno);
    }
}

}  // namespace

CExportFs::CExportFs(std::string program, std::string exports_file)
    : program_(std::move(program)), exports_file_(std::move(exports_file)) {}

// Built on the first call with the constructor's default program and file; C++ makes that
// initialization thread-safe. Later calls share the same object.
std::shared_ptr<CExportFs> CExportFs::Instance() {
    static const std::shared_ptr<CExportFs> instance = std::make_shared<CExportFs>();
    return instance;
}

namespace {

// Throws on the first fault, the path before the clients. Options are not looked at here:
// SaveExportsFile checks them itself. A point without clients passes.
void check_export_point(const SNfsExportPoint& point, client_form_t form) {
    const std::string path_error = path_fault(point.path);
    if (!path_error.empty()) {
        throw exc::runtime_exc_t("Invalid NFS export path [%1]: %2.", point.path, path_error);
    }
    for (const SNfsClientEntry& entry : point.clients) {
        const std::string client_error = client_fault(entry.client, form);
        if (!client_error.empty()) {
            throw exc::runtime_exc_t("Invalid NFS client [%1] for path [%2]: %3.", entry.client, point.path,
                                     client_error);
        }
    }
}

}  // namespace

// In a request an IPv6 client must be in brackets: "[::1]" passes and "::1" is refused.
// SaveExportsFile runs the same check with the file form, where it is the other way round.
void CExportFs::CheckExportRequest(const SNfsExportPoint& point) {
    check_export_point(point, client_form_t::kRequest);
}

// Returns only if the program ran and exited with 0. Both lists stay filled after a success, so a
// caller can still quote what the program said.
void CExportFs::RunExportFs(const strings_t& arguments, strings_t& out, strings_t& err) {
    // Serves the error message only; the process gets the arguments as a list, so a blank in a
    // path does not split it.
    const std::string command = program_ + " " + util::str_join(arguments, " ");
    // Emptied first, so that a failure reports no lines left from an earlier run.
    out.clear();
    err.clear();
    // Stays unset if the program could not be run to its end, and the message then says "unknown"
    // instead of a number.
    boost::optional<int> exit_code;
    try {
        posix::CChildProcess::SStartParams params(logging::dmn_section(), arguments, true);
        // The C locale keeps the program's messages from being translated.
        params.SetEnvironment({{"LC_ALL", "C"}});
        exit_code = CAsyncProcRunner::RunAndWait(program_, params, out, err);
        // Thrown inside the try, so a non-zero exit and a failed start share the handler below,
        // which puts the command and its output into one message.
        if (*exit_code != 0) {
            throw exc::runtime_exc_t("Child process fail with code [%1]", *exit_code);
        }
    } catch (const std::exception& e) {
        library_log().error_exception(e);
        throw exc::runtime_exc_t("Failed to run command [%1], error code: [%2], stdOut: [%3], stdErr: [%4]",
                                 command, exit_code ? util::to_string(*exit_code) : std::string("unknown"),
                                 util::str_join(out, "\n"), util::str_join(err, "\n"));
    }
}

// Runs the program anew on each call and caches nothing. AddClientToRuntime depends on that: it
// compares the listings from before and after its command.
nfs_export_points_t CExportFs::GetRuntimeExports() {
    try {
        strings_t out;
        strings_t err;
        RunExportFs({"-s"}, out, err);
        return ParseExportsOutput(out);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to get NFS export points from stdout.", e);
    }
}

nfs_export_points_t CExportFs::ReadExportsFile() {
    try {
        std::ifstream file(exports_file_);
        if (!file) {
            throw exc::runtime_exc_t("Unable to open file [%1]", exports_file_);
        }
        strings_t lines;
        std::string line;
        while (std::getline(file, line)) {
            lines.push_back(line);
        }
        // getline stops at the end of the file and on a read error alike. Without this test a file
        // read halfway would pass for the whole, and SyncConfigFile would compare the table with
        // it.
        if (file.bad()) {
            throw exc::runtime_exc_t("Unable to read file [%1]", exports_file_);
        }
        return ParseExportsFile(lines);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to get NFS export points from config file.", e);
    }
}

// Passes `decode` as true, where ParseExportsFile passes false. Lines from one source must not go
// through the other's function.
nfs_export_points_t CExportFs::ParseExportsOutput(const strings_t& lines) {
    try {
        return parse_lines(lines, true);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to parse NFS export points from stdout.", e);
    }
}

nfs_export_points_t CExportFs::ParseExportsFile(const strings_t& lines) {
    try {
        return parse_lines(lines, false);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to parse NFS export points from config file.", e);
    }
}

// Joins entries of the same path at the place of the first: /a {x}, /b {y}, /a {z} becomes /a {x,
// z}, /b {y}. Paths are compared as text, so "/a" and "/a/" remain two points.
nfs_export_points_t CExportFs::Merge(nfs_export_points_t points) {
    try {
        nfs_export_points_t result;
        size_t next = 0;
        // Marks entries already moved into a result. Their slots hold moved-from values and must
        // not be read again.
        std::vector<bool> taken(points.size(), false);
        for (next = 0; next < points.size(); ++next) {
            if (taken[next]) {
                continue;
            }
            taken[next] = true;
            SNfsExportPoint merged = std::move(points[next]);
            // Starting after `next` is enough: an earlier entry with this path would have taken
            // this one already.
            for (size_t other = next + 1; other < points.size(); ++other) {
                if (taken[other] || points[other].path != merged.path) {
                    continue;
                }
                taken[other] = true;
                try {
                    std::vector<SNfsClientEntry> clients;
                    // Both lists pass through the same test, so a client named twice within one
                    // list is found as well. This happens only when a path has a second entry;
                    // repeats inside a single entry are left to ValidateClients.
                    for (auto* list : {&merged.clients, &points[other].clients}) {
                        for (SNfsClientEntry& entry : *list) {
                            for (const SNfsClientEntry& kept : clients) {
                                if (kept.client == entry.client) {
                                    // Two entries for one client may carry different options, and
                                    // nothing here ranks them, so the merge fails instead of
                                    // choosing one.
                                    throw exc::runtime_exc_t("Found duplicate client entries [%1]",
                                                             entry.client);
                                }
                            }
                            clients.push_back(std::move(entry));
                        }
                    }
                    // Assigned only after both lists are read, because merged.clients is itself
                    // one of the two.
                    merged.clients = std::move(clients);
                } catch (const std::exception& e) {
                    exc::rethrow_with_trace("Failed to merge NFS clients.", e);
                }
            }
            result.push_back(std::move(merged));
        }
        return result;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to merge NFS export points.", e);
    }
}

// Compares each pair once, so 4 points take 6 comparisons. An empty list of points is valid, but a
// point with an empty client list is not.
void CExportFs::ValidateExportPoints(const nfs_export_points_t& points) {
    try {
        for (size_t i = 0; i < points.size(); ++i) {
            for (size_t j = i + 1; j < points.size(); ++j) {
                if (points[j].path == points[i].path) {
                    throw exc::runtime_exc_t("Found several entries for one NFS export point [%1]",
                                             points[i].path);
                }
            }
            try {
                ValidateClients(points[i].clients);
            } catch (const std::exception& e) {
                exc::rethrow_with_trace("Failed to validate NFS export point for path [%1]", points[i].path,
                                        e);
            }
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to validate NFS export points.", e);
    }
}

void CExportFs::ValidateClients(const std::vector<SNfsClientEntry>& clients) {
    try {
        if (clients.empty()) {
            throw exc::runtime_exc_t("Empty NFS client list");
        }
        for (size_t i = 0; i < clients.size(); ++i) {
            for (size_t j = i + 1; j < clients.size(); ++j) {
                // Names are compared as text and options play no part: one client with "ro" and
                // again with "rw" is a duplicate, while two spellings of one host are not.
                if (clients[j].client == clients[i].client) {
                    throw exc::runtime_exc_t("Found several entries for NFS client [%1]", clients[i].client);
                }
            }
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to validate NFS client entries.", e);
    }
}

// Goes on after a matching path without the client, so it also works on a list that was not
// merged. The client must be spelled as in `points`: "[::1]" is not found where "::1" is listed.
bool CExportFs::HasClientEntry(const std::string& path, const std::string& client,
                               const nfs_export_points_t& points) {
    for (const SNfsExportPoint& point : points) {
        if (point.path != path) {
            continue;
        }
        for (const SNfsClientEntry& entry : point.clients) {
            if (entry.client == client) {
                return true;
            }
        }
    }
    return false;
}

// Exports one client, checks that it took effect and undoes what a failed attempt left behind. The
// client must not be in the table yet, so changing the options of an existing one means removing
// it first, as ExportDir does.
void CExportFs::AddClientToRuntime(const std::string& path, const SNfsClientEntry& entry) {
    try {
        // Taken before the command runs and used three times: to refuse a duplicate, to recognize
        // the new entry and to tell the undo which entries were there already.
        const nfs_export_points_t before = GetRuntimeExports();
        if (HasClientEntry(path, entry.client, before)) {
            throw exc::runtime_exc_t("NFS client entry [%1] for path [%2] already exists", entry.client,
                                     path);
        }
        strings_t arguments;
        // Without options "-o" is left out as well, and exportfs applies its defaults.
        if (!entry.options.empty()) {
            arguments.push_back("-o");
            arguments.push_back(FormatNfsClientOptions(entry));
        }
        // Kept as one string because the undo compares table entries with exactly this text.
        const std::string asked = target(entry.client, path);
        arguments.push_back(asked);
        // Starts only after the duplicate check. A refused duplicate must not reach the undo
        // below, while a failed command and a failed read-back both do.
        try {
            strings_t out;
            strings_t err;
            RunExportFs(arguments, out, err);
            // exportfs exits 0 without exporting a client name it cannot resolve (it only says
            // so), so the running table is read back. It lists a host by its canonical name (the
            // first name of its hosts line, "::1" for "[::1]"): a client of the path that was not
            // there before counts as the one asked for.
            bool exported = false;
            for (const SNfsExportPoint& point : GetRuntimeExports()) {
                if (point.path != path) {
                    continue;
                }
                for (const SNfsClientEntry& listed : point.clients) {
                    exported = exported || listed.client == entry.client ||
                               !HasClientEntry(path, listed.client, before);
                }
            }
            if (!exported) {
                throw exc::runtime_exc_t(
                    "NFS client [%1] for path [%2] is not exported after [%3], which exited with 0; stdErr: "
                    "[%4]",
                    entry.client, path, program_ + " " + util::str_join(arguments, " "),
                    util::str_join(err, "\n"));
            }
        } catch (const std::exception& e) {
            // exportfs enters a client in its table before it checks the path, and fails after: what
            // it shows now and did not before goes again, or no one would ever unexport it.
            const std::string left = RemoveEntriesAddedSince(before, path, asked);
            // Text here means the undo failed too. The message then carries both errors, since the
            // table may still hold the entry.
            if (!left.empty()) {
                exc::rethrow_with_trace("What [%1] added before it failed could not be removed again: %2",
                                        program_ + " " + util::str_join(arguments, " "), left, e);
            }
            // The undo had nothing to report, so the first error goes on unchanged to the outer
            // handler, which names client and path.
            throw;
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to add NFS client entry [%1] for export point [%2] to runtime.",
                                entry.client, path, e);
    }
}

// Returns "" when nothing is left over, or else the error text. It returns the text instead of
// throwing because it runs inside a handler, where a second std::exception would hide the first.
std::string CExportFs::RemoveEntriesAddedSince(const nfs_export_points_t& before, const std::string& path,
                                               const std::string& asked) {
    try {
        for (const SNfsExportPoint& point : GetRuntimeExports()) {
            for (const SNfsClientEntry& listed : point.clients) {
                // Listed before the command as well, so it belongs to an earlier export and stays.
                if (HasClientEntry(point.path, listed.client, before)) {
                    continue;
                }
                // Its own: an entry of the path (under the client's canonical name), or one that
                // exportfs cut out of the target in another place ("127.0.0.1:/etc:/a" as the
                // path "/etc:/a" of 127.0.0.1).
                if (point.path != path && listed.client + ":" + point.path != asked) {
                    continue;
                }
                strings_t out;
                strings_t err;
                // Uses the client name as listed, not as asked for; target() puts brackets round
                // an IPv6 one.
                RunExportFs({"-u", target(listed.client, point.path)}, out, err);
                library_log().warning(
                    "Removed the NFS client entry [%1] for path [%2] that a failed export added",
                    listed.client, point.path);
            }
        }
        return "";
    } catch (const std::exception& e) {
        // The first failure ends the loop, so later entries may remain; the returned text tells
        // the caller.
        library_log().error_exception(e);
        return e.what();
    }
}

void CExportFs::RemoveClientFromRuntime(const std::string& path, const std::string& client) {
    try {
        // A client that is not listed counts as removed, so the call can be repeated without an
        // error. `client` has to be in the spelling of the listing.
        if (!HasClientEntry(path, client, GetRuntimeExports())) {
            return;
        }
        strings_t out;
        strings_t err;
        RunExportFs({"-u", target(client, path)}, out, err);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to remove NFS client entry [%1] for export point [%2] from runtime.",
                                client, path, e);
    }
}

// Collects the clients into one command: for /srv with clients a and b the arguments are "-u",
// "a:/srv", "b:/srv".
void CExportFs::RemoveExportPointFromRuntime(const std::string& path) {
    try {
        strings_t arguments{"-u"};
        for (const SNfsExportPoint& point : GetRuntimeExports()) {
            if (point.path != path) {
                continue;
            }
            for (const SNfsClientEntry& entry : point.clients) {
                arguments.push_back(target(entry.client, path));
            }
        }
        // Only "-u" is in the list, so the path is not exported and there is nothing to run.
        if (arguments.size() == 1) {
            return;
        }
        strings_t out;
        strings_t err;
        RunExportFs(arguments, out, err);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to remove NFS export point [%1] from runtime.", path, e);
    }
}

// Copies in one direction only, from the running table to the file. Callers therefore change the
// table first and call this last.
void CExportFs::SyncConfigFile() {
    try {
        const nfs_export_points_t running = GetRuntimeExports();
        const nfs_export_points_t file = ReadExportsFile();
        // Equal counts and a match in the file for each running point prove the two sets equal,
        // because parsing left each path once on either side. The order of the points does not
        // matter.
        bool same = running.size() == file.size();
        for (size_t i = 0; same && i < running.size(); ++i) {
            bool found = false;
            for (const SNfsExportPoint& point : file) {
                if (point == running[i]) {
                    found = true;
                    break;
                }
            }
            same = found;
        }
        // An equal file is left untouched, comments included. A rewrite builds the text from the
        // points alone, so comments and layout of the old file do not survive in it.
        if (!same) {
            SaveExportsFile(running);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to sync NFS runtime config to config file.", e);
    }
}

// Builds and checks the whole text before it touches the disk, so an invalid point leaves both the
// file and its backup as they were.
void CExportFs::SaveExportsFile(const nfs_export_points_t& points) {
    try {
        std::string text;
        for (const SNfsExportPoint& point : points) {
            // The points are spelled as exportfs lists them, with a bare "::1", so the file form
            // applies and brackets are refused.
            check_export_point(point, client_form_t::kFileLine);
            for (const SNfsClientEntry& entry : point.clients) {
                for (const auto& option : entry.options) {
                    const std::string fault = option_fault(option.first, option.second);
                    if (!fault.empty()) {
                        throw exc::runtime_exc_t(
                            "Invalid NFS client option [%1] of client [%2] for path [%3]: %4.",
                            FormatNfsClientOption(option.first, option.second), entry.client, point.path,
                            fault);
                    }
                }
            }
            // The line break goes before each line except the first, so the loop adds none after
            // the last. With no points the text is empty, and so is the file written from it.
            if (!text.empty()) {
                text += '\n';
            }
            text += FormatNfsExportLine(point);
        }
        // Copied before the replacement, so the backup holds the content that is about to go. If
        // the copy throws, the exports file has not been changed.
        CPathUtils::CopyFile(exports_file_, GetBackupFile(), true, false);
        try {
            replace_file(exports_file_, text);
        } catch (const std::exception& e) {
            // The file was replaced as a whole or not at all, so the old content is still there.
            library_log().error_with_exception("Unable to write file [%1]", exports_file_, e);
            throw;
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to save NFS export points to config file.", e);
    }
}

// Makes the clients of the path in the running table match `point`, then updates the file. Clients
// not named in `point` lose their export, so an empty client list removes the path from the table.
void CExportFs::ExportDir(const SNfsExportPoint& point) {
    try {
        // Checked before the first command, so a bad request changes nothing.
        CheckExportRequest(point);
        const nfs_export_points_t running = ListExports();
        // Points into `running`, which is const and stays in scope as long as the pointer is used.
        const SNfsExportPoint* current = nullptr;
        for (const SNfsExportPoint& candidate : running) {
            if (candidate.path == point.path) {
                current = &candidate;
                break;
            }
        }
        if (current) {
            // Compares whole entries, not just names. With "a" as ro now and "a" as rw wanted,
            // neither list holds the other's entry, so "a" is both removed and added again with
            // its new options.
            auto holds = [](const std::vector<SNfsClientEntry>& list, const SNfsClientEntry& entry) {
                for (const SNfsClientEntry& one : list) {
                    if (one == entry) {
                        return true;
                    }
                }
                return false;
            };
            std::vector<SNfsClientEntry> to_remove;
            std::vector<SNfsClientEntry> to_add;
            for (const SNfsClientEntry& entry : current->clients) {
                if (!holds(point.clients, entry)) {
                    to_remove.push_back(entry);
                }
            }
            for (const SNfsClientEntry& entry : point.clients) {
                if (!holds(current->clients, entry)) {
                    to_add.push_back(entry);
                }
            }
            // Removals must come first: AddClientToRuntime refuses a client still listed, which
            // would stop any change of options.
            for (const SNfsClientEntry& entry : to_remove) {
                RemoveClientFromRuntime(point.path, entry.client);
            }
            for (const SNfsClientEntry& entry : to_add) {
                AddClientToRuntime(point.path, entry);
            }
        } else {
            // The path is not exported yet, so there is nothing to compare and each client is new.
            for (const SNfsClientEntry& entry : point.clients) {
                AddClientToRuntime(point.path, entry);
            }
        }
        // Runs even if no client changed, which also brings a file that had drifted from the table
        // back into line.
        SyncConfigFile();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to export NFS share [%1].", point.path, e);
    }
}

// A path that is not exported is no error: no "-u" command is run, but the file is still compared
// with the table.
void CExportFs::UnexportDir(const std::string& path) {
    try {
        RemoveExportPointFromRuntime(path);
        SyncConfigFile();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to unexport NFS share [%1].", path, e);
    }
}

// Removing the last client takes the path out of the listing, and the sync then drops its line
// from the file.
void CExportFs::RemoveClientEntry(const std::string& path, const std::string& client) {
    try {
        RemoveClientFromRuntime(path, client);
        SyncConfigFile();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to remove NFS client entry [%1] for share [%2].", client, path, e);
    }
}

// Here the file leads: "-a" exports what it lists. That is why no sync follows.
void CExportFs::ExportAll() {
    try {
        strings_t out;
        strings_t err;
        RunExportFs({"-a"}, out, err);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to export all NFS shares.", e);
    }
}

// Empties the running table but leaves the file as it is, so ExportAll can restore the exports
// from it. A call that syncs in between writes the table of that moment over the file.
void CExportFs::UnexportAll() {
    try {
        strings_t out;
        strings_t err;
        RunExportFs({"-ua"}, out, err);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to unexport all NFS shares.", e);
    }
}

nfs_export_points_t CExportFs::ListExports() {
    try {
        return GetRuntimeExports();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to list NFS shares.", e);
    }
}

// Each call uses a getter of its own, so nothing carries over from one query to the next. Bounds
// that are not set are passed on unset.
NfsClientsStatistics CExportFs::GetClientsStatistics(const boost::optional<util::CDateTime>& since,
                                                     const boost::optional<util::CDateTime>& until) {
    try {
        CNfsStatisticsGetter getter;
        return getter.Run(since, until);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to get NFS clients statistics.", e);
    }
}

// Works on its own copy and returns it; the caller's list changes only if the result is assigned
// back. For client x of /a it replaces x if present, appends x if /a lacks it, and adds /a with x
// alone if the path is missing.
nfs_export_points_t CExportFs::UpdateClientEntry(const std::string& path, const SNfsClientEntry& entry,
                                                 nfs_export_points_t points) {
    try {
        for (SNfsExportPoint& point : points) {
            if (point.path != path) {
                continue;
            }
            for (SNfsClientEntry& one : point.clients) {
                if (one.client == entry.client) {
                    // Replaces the entry as a whole, so old options that `entry` does not repeat
                    // are gone.
                    one = entry;
                    return points;
                }
            }
            point.clients.push_back(entry);
            return points;
        }
        points.push_back(SNfsExportPoint{path, {entry}});
        return points;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to update NFS client entry [%1] for export point [%2].", entry.client,
                                path, e);
    }
}

// Replaces the point with all its clients instead of merging them: /a {x, y} updated with /a {z}
// becomes /a {z}. An unknown path is appended.
nfs_export_points_t CExportFs::UpdateExportPoint(const SNfsExportPoint& point, nfs_export_points_t points) {
    try {
        for (SNfsExportPoint& one : points) {
            if (one.path == point.path) {
                one = point;
                return points;
            }
        }
        points.push_back(point);
        return points;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to update NFS export point [%1].", point.path, e);
    }
}

// Drops each point with this path and keeps the others in their order; an unknown path returns the
// list unchanged.
nfs_export_points_t CExportFs::EraseExportPoint(const std::string& path, nfs_export_points_t points) {
    nfs_export_points_t kept;
    for (SNfsExportPoint& point : points) {
        if (point.path != path) {
            kept.push_back(std::move(point));
        }
    }
    return kept;
}

// Removes the client from this path only: with x under /a and /b, erasing x from /a leaves /b {x}.
nfs_export_points_t CExportFs::EraseClientEntry(const std::string& path, const std::string& client,
                                                nfs_export_points_t points) {
    nfs_export_points_t kept;
    for (SNfsExportPoint& point : points) {
        if (point.path == path) {
            std::vector<SNfsClientEntry> clients;
            for (SNfsClientEntry& entry : point.clients) {
                if (entry.client != client) {
                    clients.push_back(std::move(entry));
                }
            }
            // A point without clients would be refused by ValidateClients, so the path goes
            // together with its last client.
            if (clients.empty()) {
                continue;
            }
            // The entries were moved out of the old list, so the new one has to take its place
            // even if no client matched.
            point.clients = std::move(clients);
        }
        kept.push_back(std::move(point));
    }
    return kept;
}

}  // namespace nfssupport
