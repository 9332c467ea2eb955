#include "platform/zfs/hold_registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include "agents/zfs/libzfs_api.h"
#include "platform/zfs/tool_output.h"

namespace zfsstandin {
namespace {

[[noreturn]] void throw_errno(const std::string& what) {
    throw tool_error_t(EZFS_UNKNOWN, what + ": " + std::strerror(errno));
}

std::string hex(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(text.size() * 2);
    for (unsigned char c : text) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

bool unhex(const std::string& hex, std::string* text) {
    if (hex.empty() || hex.size() % 2 != 0) {
        return false;
    }
    auto value = [](char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    };
    text->clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = value(hex[i]);
        const int lo = value(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        text->push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
}

// The refs of those snapshots that exist; a missing one is left out instead of failing all.
std::map<std::string, snapshot_refs_t> query_existing(const std::vector<std::string>& snapshots) {
    std::map<std::string, snapshot_refs_t> found;
    if (snapshots.empty()) {
        return found;
    }
    try {
        for (auto& refs : query_snapshot_refs(snapshots)) {
            found[refs.name] = refs;
        }
        return found;
    } catch (const tool_error_t&) {
    }
    for (const auto& name : snapshots) {
        try {
            found[name] = query_snapshot_refs({name}).front();
        } catch (const tool_error_t&) {
        }
    }
    return found;
}

}  // namespace

hold_registry_t::lock_t::~lock_t() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

hold_registry_t::hold_registry_t(std::string folder) : folder_(std::move(folder)) {}

hold_registry_t::lock_t hold_registry_t::take(int operation) const {
    make_folders(folder_, EZFS_UNKNOWN);
    const std::string path = folder_ + "/.lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw_errno("cannot open " + path);
    }
    lock_t lock(fd);
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR) {
            throw_errno("cannot lock " + path);
        }
    }
    return lock;
}

hold_registry_t::lock_t hold_registry_t::exclusive() const {
    return take(LOCK_EX);
}
hold_registry_t::lock_t hold_registry_t::shared() const {
    return take(LOCK_SH);
}

std::vector<hold_tag_t> hold_registry_t::read(uint64_t guid) const {
    std::vector<hold_tag_t> tags;
    const std::string folder = folder_ + "/" + std::to_string(guid);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        if (errno == ENOENT) {
            return tags;
        }
        throw_errno("cannot read " + folder);
    }
    while (dirent* entry = ::readdir(dir)) {
        hold_tag_t hold;
        if (entry->d_name[0] == '.' || !unhex(entry->d_name, &hold.tag)) {
            continue;
        }
        const std::string path = folder + "/" + entry->d_name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;  // released meanwhile
        }
        char text[32] = {};
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        std::string value(text, n > 0 ? static_cast<std::size_t>(n) : 0);
        while (!value.empty() && value.back() == '\n') {
            value.pop_back();
        }
        parse_unsigned(value, &hold.time);
        tags.push_back(std::move(hold));
    }
    ::closedir(dir);
    std::sort(tags.begin(), tags.end(), [](const hold_tag_t& a, const hold_tag_t& b) {
        return a.time != b.time ? a.time < b.time : a.tag < b.tag;
    });
    return tags;
}

void hold_registry_t::add(uint64_t guid, const std::string& tag, uint64_t time) const {
    const std::string folder = folder_ + "/" + std::to_string(guid);
    make_folders(folder, EZFS_UNKNOWN);
    const std::string path = folder + "/" + hex(tag);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw_errno("cannot record hold " + path);
    }
    const std::string text = std::to_string(time) + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written) {
        throw_errno("cannot record hold " + path);
    }
}

void hold_registry_t::remove(uint64_t guid, const std::string& tag) const {
    const std::string folder = folder_ + "/" + std::to_string(guid);
    const std::string path = folder + "/" + hex(tag);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw_errno("cannot remove hold " + path);
    }
    ::rmdir(folder.c_str());  // only succeeds once the last tag is gone
}

std::vector<snapshot_refs_t> query_snapshot_refs(const std::vector<std::string>& snapshots) {
    std::vector<std::string> args = {"get", "-H", "-p", "-o", "name,property,value,source", "guid,userrefs"};
    args.insert(args.end(), snapshots.begin(), snapshots.end());
    const tool_result_t result = run_tool(kRealZfs, args);
    throw_if_failed(result);
    std::map<std::string, snapshot_refs_t> by_name;
    for (const auto& row : parse_property_rows(result.out)) {
        snapshot_refs_t& refs = by_name[row.name];
        refs.name = row.name;
        uint64_t value = 0;
        const bool numeric = parse_unsigned(row.value, &value);
        if (row.property == "userrefs") {
            if (!numeric) {
                throw tool_error_t(EZFS_BADTYPE, "'" + row.name + "' is not a snapshot");
            }
            refs.userrefs = value;
        } else if (row.property == "guid" && numeric) {
            refs.guid = value;
        }
    }
    std::vector<snapshot_refs_t> ordered;
    for (const auto& name : snapshots) {
        const auto it = by_name.find(name);
        if (it == by_name.end() || it->second.guid == 0) {
            throw tool_error_t(EZFS_NOENT, "cannot open '" + name + "': dataset does not exist");
        }
        ordered.push_back(it->second);
    }
    return ordered;
}

std::vector<std::string> snapshots_of_the_same_name(const std::string& snapshot) {
    const std::size_t at = snapshot.find('@');
    if (at == std::string::npos) {
        throw tool_error_t(EZFS_INVALIDNAME, "'" + snapshot + "' is not a snapshot");
    }
    const tool_result_t listed =
        run_tool(kRealZfs, {"list", "-H", "-o", "name", "-r", "-t", "snapshot", snapshot.substr(0, at)});
    throw_if_failed(listed);
    const std::string suffix = snapshot.substr(at);
    std::vector<std::string> names;
    for (const auto& name : split_lines(listed.out)) {
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

std::vector<hold_tag_t> list_holds(const std::string& snapshot, const hold_registry_t& registry) {
    const snapshot_refs_t refs = query_snapshot_refs({snapshot}).front();
    const auto lock = registry.shared();
    std::vector<hold_tag_t> tags = registry.read(refs.guid);
    if (tags.size() != refs.userrefs) {
        throw tool_error_t(EZFS_UNKNOWN, "cannot list holds of '" + snapshot + "': it has " +
                                             std::to_string(refs.userrefs) + " user holds but " +
                                             std::to_string(tags.size()) +
                                             " tags were recorded (holds made or released without "
                                             "the zfs front command are not recorded)");
    }
    return tags;
}

exit_status_t hold_or_release(bool hold, const std::vector<std::string>& args,
                              const hold_registry_t& registry) {
    std::size_t i = 0;
    bool recursive = false;
    for (; i < args.size() && args[i].size() > 1 && args[i][0] == '-'; ++i) {
        if (args[i] == "--") {
            ++i;
            break;
        }
        recursive = recursive || args[i].find('r') != std::string::npos;
    }
    std::string tag;
    std::vector<std::string> targets;
    if (i < args.size()) {
        tag = args[i];
        std::set<std::string> seen;
        for (std::size_t s = i + 1; s < args.size(); ++s) {
            const std::string& snapshot = args[s];
            const std::size_t at = snapshot.find('@');
            if (at == std::string::npos) {
                continue;
            }
            std::vector<std::string> names;
            if (recursive) {
                try {
                    names = snapshots_of_the_same_name(snapshot);
                } catch (const tool_error_t&) {
                    // zfs-fuse's own command reports it.
                }
            } else {
                names.push_back(snapshot);
            }
            for (auto& name : names) {
                if (seen.insert(name).second) {
                    targets.push_back(std::move(name));
                }
            }
        }
    }

    const auto lock = registry.exclusive();
    const auto before = query_existing(targets);

    child_launch_t launch;
    launch.path = kRealZfs;
    launch.argv0 = "zfs";
    launch.args.push_back(hold ? "hold" : "release");
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    launch.in = launch.out = launch.err = stdio_mode_t::kInherit;
    child_process_t child(launch);
    const exit_status_t status = child.wait();

    std::vector<std::string> existing;
    for (const auto& entry : before) {
        existing.push_back(entry.first);
    }
    const auto after = query_existing(existing);
    const uint64_t now = static_cast<uint64_t>(::time(nullptr));
    for (const auto& [name, was] : before) {
        const auto it = after.find(name);
        if (it == after.end() || it->second.guid != was.guid) {
            continue;
        }
        if (hold && it->second.userrefs == was.userrefs + 1) {
            registry.add(was.guid, tag, now);
        } else if (!hold && it->second.userrefs + 1 == was.userrefs) {
            registry.remove(was.guid, tag);
        }
    }
    return status;
}

}  // namespace zfsstandin
