/*
 * Gathers text lines about the process and the machine and hands them to the process log as its
 * session header. log_system_info starts the work: build_block fills one vector from top to bottom
 * and its helpers append to that same vector, so the order of the calls is the order of the lines.
 * Failures are handled at two levels: a helper that cannot read its part skips its lines, while an
 * exception that leaves build_block ends the attempt before the log is touched.
 */
#include "CommonLib/logging/system_info.h"

#include <grp.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <sstream>

#include "CommonLib/errors/format_message.h"
#include "CommonLib/logging/log.h"
#include "CommonLib/logging/log_exception.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/text/build_identity.h"
#include "CommonLib/text/date_time.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/text/trimming_and_affixes.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/module_path.h"

namespace logging {

namespace {

// An entry whose strings need more room makes the look-up fail with ERANGE, and the caller then
// gets the decimal id.
constexpr size_t kNameBufferSize = 65536;

// Catches its own exceptions so that a time that cannot be formatted costs this one line, not the
// block. Both texts come from the same instant.
void add_time_line(std::vector<std::string>& lines) {
    try {
        const util::CDateTime now = util::CDateTime::Now();
        const std::string utc = now.ToString("%H:%M:%S");
        const std::string offset = now.ToLocalString("%z");
        lines.push_back(format_message("UTC Time: %1. UTC offset: %2.", utc, offset));
    } catch (const std::exception& e) {
        log_exception(e);
    }
}

void add_uname_lines(std::vector<std::string>& lines) {
    utsname names{};
    if (uname(&names) != 0) {
        general_section().error("uname failed: %1", posix::get_errno_text(errno));
        return;
    }
    lines.push_back("uname");
    lines.push_back(std::string("  sysname : ") + names.sysname);
    lines.push_back(std::string("  release : ") + names.release);
    lines.push_back(std::string("  version : ") + names.version);
    lines.push_back(std::string("  machine : ") + names.machine);
}

// "<label> r: <name>(<id>) e: ... s: ...", each id's name looked up once.
template <typename Id, typename NameOf>
std::string identity_line(const char* label, const Id (&ids)[3], NameOf name_of) {
    static const char* const kTags[3] = {"r:", "e:", "s:"};
    // Ids 1000, 0, 0 cost two look-ups: 1000 at i = 0 and 0 at i = 1, whose name i = 2 takes from
    // the map.
    std::map<Id, std::string> names;
    std::string line = label;
    for (int i = 0; i < 3; ++i) {
        auto found = names.find(ids[i]);
        if (found == names.end()) {
            found = names.emplace(ids[i], name_of(ids[i])).first;
        }
        line += std::string(" ") + kTags[i] + " " + found->second + "(" + util::to_string(ids[i]) + ")";
    }
    return line;
}

void add_identity_lines(std::vector<std::string>& lines) {
    uid_t uids[3] = {};
    // The array order real, effective, saved must match kTags in identity_line, which pairs them
    // by index.
    if (getresuid(&uids[0], &uids[1], &uids[2]) == 0) {
        lines.push_back(identity_line("User  :", uids, &get_user_name));
    }
    gid_t gids[3] = {};
    if (getresgid(&gids[0], &gids[1], &gids[2]) == 0) {
        lines.push_back(identity_line("Group :", gids, &get_group_name));
    }
}

std::vector<std::string> build_block(const std::string& first_line) {
    std::vector<std::string> lines;
    if (!first_line.empty()) {
        lines.push_back(first_line);
    }
    lines.push_back("Path to the executable module: " + lin::get_self_exe_path());
    add_time_line(lines);
    lines.push_back("Executable architecture: 64-bit");
    lines.push_back("Executable version: " + util::get_product_version());
    lines.push_back("Build edition: " + util::get_build_edition());
    const std::string comments = util::get_build_string();
    if (!comments.empty()) {
        lines.push_back("Comments: " + comments);
    }
    lines.push_back("PID: " + util::to_string(getpid()));
    add_uname_lines(lines);
    lines.push_back("cpuinfo");
    read_proc_lines("/proc/cpuinfo", {"processor", "model name"}, lines);
    lines.push_back("meminfo");
    read_proc_lines("/proc/meminfo", {"MemTotal", "MemFree", "MemAvailable"}, lines);
    add_identity_lines(lines);
    return lines;
}

}  // namespace

void log_system_info(const std::string& first_line) {
    try {
        const std::vector<std::string> block = build_block(first_line);
        // With no process log the finished block is simply dropped.
        const boost::shared_ptr<log_t> log = log_t::instance();
        if (log) {
            log->set_session_header(std::list<std::string>(block.begin(), block.end()));
        }
    } catch (const std::exception& e) {
        log_exception(e);
    }
}

void read_proc_lines(const std::string& path, const std::vector<std::string>& keys,
                     std::vector<std::string>& out) {
    // Read to the end of the stream, because files under /proc report a size of 0. A failed open
    // gives empty content, so the loop below does not run.
    std::ifstream in(path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            end = content.size();
        }
        const std::string line = content.substr(start, end - start);
        // Advanced before the empty-line check, or the `continue` would repeat the same line
        // forever. For "a\n\nb" the starts are 0, 2 (empty, skipped) and 3; the last line has no
        // break, so start becomes 5 and the loop ends.
        start = end + 1;
        if (line.empty()) {
            continue;
        }
        bool wanted = keys.empty();
        // Stops at the first matching key, so a line that matches two keys is added once.
        for (size_t i = 0; !wanted && i < keys.size(); ++i) {
            wanted = util::str_starts_with_nocase(line, keys[i]);
        }
        if (wanted) {
            out.push_back(line);
        }
    }
}

std::string get_user_name(uid_t uid) {
    std::vector<char> buffer(kNameBufferSize);
    passwd entry{};
    passwd* found = nullptr;
    // A return of 0 with a null `found` means that the id has no entry, so both conditions are
    // needed.
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        // pw_name points into `buffer`; the returned std::string copies it before the buffer is
        // freed.
        return found->pw_name;
    }
    return util::to_string(uid);
}

std::string get_group_name(gid_t gid) {
    std::vector<char> buffer(kNameBufferSize);
    group entry{};
    group* found = nullptr;
    // The group's member list shares the buffer with its name, so a very large group can also end
    // in the decimal id.
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->gr_name;
    }
    return util::to_string(gid);
}

}  // namespace logging
