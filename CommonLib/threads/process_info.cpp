#include "CommonLib/threads/process_info.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cwctype>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/files/fs_path_text.h"
#include "CommonLib/files/path_utils.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/text/number_text.h"

namespace posix {
namespace proc {
namespace {

std::string process_dir_of(int process_id) {
    return util::fs_combine_path("/proc", util::to_string(process_id));
}

// Major and minor numbers combined as the C library's makedev does.
uint64_t make_device(uint64_t major, uint64_t minor) {
    return (minor & 0xFFu) | ((major & 0xFFFu) << 8) | ((minor & ~0xFFull) << 12) |
           ((major & ~0xFFFull) << 32);
}

std::vector<std::string> split_blanks(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);  // runs of blanks and tabs count as one separator
    std::string field;
    while (in >> field) {
        fields.push_back(field);
    }
    return fields;
}

std::vector<std::string> split_colons(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(':', start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) {
            return parts;
        }
        start = at + 1;
    }
}

// The holder of the lock described by `line` when it is a held lock on (device, inode).
boost::shared_ptr<SProcessInfo> parse_lock_line(const std::string& line, uint64_t device, uint64_t inode) {
    const std::vector<std::string> fields = split_blanks(line);
    if (fields.size() != 8 || (fields[1] != "FLOCK" && fields[1] != "POSIX")) {
        return {};
    }
    const std::vector<std::string> id = split_colons(fields[5]);
    if (id.size() != 3) {
        return {};
    }
    const uint64_t lock_device =
        make_device(std::stoull(id[0], nullptr, 16), std::stoull(id[1], nullptr, 16));
    const uint64_t lock_inode = std::stoul(id[2]);
    if (lock_device != device || lock_inode != inode) {
        return {};
    }
    const int process_id = std::stoi(fields[4]);
    boost::shared_ptr<SProcessInfo> holder = get_process_info(process_id);
    if (!holder) {
        holder = boost::make_shared<SProcessInfo>();
        holder->process_id = process_id;
    }
    return holder;
}

bool is_hex_name(const std::wstring& name) {
    if (name.empty()) {
        return false;
    }
    for (const wchar_t c : name) {
        if (!std::iswxdigit(static_cast<wint_t>(c))) {
            return false;
        }
    }
    return true;
}

// The record of the process in `dir`: empty without a readable "exe" link.
boost::shared_ptr<SProcessInfo> make_info(int process_id, const std::string& dir,
                                          std::vector<std::string> cmd_line) {
    std::string exe_path;
    if (!get_process_exe(dir, exe_path)) {
        return {};
    }
    auto info = boost::make_shared<SProcessInfo>();
    info->process_id = process_id;
    info->exe_path = std::move(exe_path);
    info->cmd_line = std::move(cmd_line);
    return info;
}

}  // namespace

std::vector<SMemoryMapping> read_self_maps() {
    std::vector<SMemoryMapping> mappings;
    std::ifstream in("/proc/self/maps");
    std::string line;
    while (std::getline(in, line)) {
        unsigned long start = 0;
        unsigned long end = 0;
        char letters[4] = {};
        uintmax_t offset = 0;
        unsigned int major = 0;
        unsigned int minor = 0;
        uintmax_t inode = 0;
        int path_at = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx %4c %jx %x:%x %ju %n", &start, &end, letters, &offset, &major,
                        &minor, &inode, &path_at) != 7) {
            continue;
        }
        SMemoryMapping mapping;
        mapping.start = start;
        mapping.end = end;
        mapping.offset = offset;
        mapping.device = make_device(major, minor);
        mapping.inode = inode;
        const char wanted[4] = {'r', 'w', 'x', 's'};
        for (int i = 0; i < 4; ++i) {
            if (letters[i] == wanted[i]) {
                mapping.permissions |= 1u << i;
            }
        }
        if (path_at > 0 && static_cast<size_t>(path_at) < line.size()) {
            mapping.path = line.substr(static_cast<size_t>(path_at));
        }
        mappings.push_back(std::move(mapping));
    }
    return mappings;
}

bool get_process_exe(const std::string& process_dir, std::string& exe_path) {
    const boost::filesystem::path link(process_dir + "/exe");
    if (boost::filesystem::exists(link) &&
        boost::filesystem::is_symlink(boost::filesystem::symlink_status(link))) {
        exe_path = boost::filesystem::read_symlink(link).string();
        return true;
    }
    return false;
}

std::vector<std::string> get_process_cmdline(const std::string& process_dir) {
    std::vector<std::string> args;
    std::ifstream in(process_dir + "/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(in, arg, '\0')) {
        args.push_back(arg);
    }
    return args;
}

boost::shared_ptr<SProcessInfo> get_process_info(int process_id) {
    const std::string dir = process_dir_of(process_id);
    boost::system::error_code ignored;
    if (!boost::filesystem::exists(dir, ignored)) {
        return {};
    }
    try {
        std::vector<std::string> cmd_line = get_process_cmdline(dir);
        if (cmd_line.empty()) {
            return {};
        }
        return make_info(process_id, dir, std::move(cmd_line));
    } catch (const std::exception&) {
        return {};  // the process ended or belongs to another user
    }
}

std::vector<boost::shared_ptr<SProcessInfo>> enum_processes(const std::string& executable) {
    const std::string key = CPathUtils::GetFileName(executable);
    std::vector<boost::shared_ptr<SProcessInfo>> found;
    try {
        for (boost::filesystem::directory_iterator it("/proc"), end; it != end; ++it) {
            const boost::filesystem::path entry = it->path();
            try {
                if (!boost::filesystem::is_directory(it->status()) ||
                    !is_hex_name(entry.filename().wstring())) {
                    continue;
                }
                const std::string dir = entry.string();
                const int process_id = util::from_string<int>(entry.filename().string());
                std::vector<std::string> cmd_line = get_process_cmdline(dir);
                if (!cmd_line.empty() && (cmd_line[0] == executable || cmd_line[0] == key ||
                                          CPathUtils::GetFileName(cmd_line[0]) == key)) {
                    found.push_back(make_info(process_id, dir, std::move(cmd_line)));
                    continue;
                }
                std::string exe_path;
                if (get_process_exe(dir, exe_path) &&
                    (exe_path == executable || CPathUtils::GetFileName(exe_path) == key)) {
                    auto info = boost::make_shared<SProcessInfo>();
                    info->process_id = process_id;
                    info->exe_path = std::move(exe_path);
                    info->cmd_line = std::move(cmd_line);
                    found.push_back(std::move(info));
                }
            } catch (const std::exception& e) {
                logging::general_section().error_with_exception("Failed to read process information at %1",
                                                                entry.string(), e);
            }
        }
    } catch (const boost::filesystem::filesystem_error& e) {
        exc::rethrow_with_trace("Failed to iterate /proc. File system error: %1", e.code().message(), e);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to iterate /proc. File system error: %1", e.what(), e);
    }
    return found;
}

std::vector<boost::shared_ptr<SProcessInfo>> get_file_lockers(const std::string& path) {
    std::vector<boost::shared_ptr<SProcessInfo>> holders;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return holders;
    }
    std::ifstream locks("/proc/locks");
    if (!locks) {
        return holders;
    }
    std::string line;
    while (std::getline(locks, line)) {
        try {
            if (boost::shared_ptr<SProcessInfo> holder = parse_lock_line(
                    line, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino))) {
                holders.push_back(std::move(holder));
            }
        } catch (const std::exception&) {
            // A line that does not parse is skipped.
        }
    }
    return holders;
}

}  // namespace proc
}  // namespace posix
