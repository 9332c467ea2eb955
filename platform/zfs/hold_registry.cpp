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

[[noreturn]] void ThrowErrno(const std::string& what) {
    throw ToolError(EZFS_UNKNOWN, what + ": " + std::strerror(errno));
}

std::string Hex(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(text.size() * 2);
    for (unsigned char c : text) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

bool Unhex(const std::string& hex, std::string* text) {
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
std::map<std::string, SnapshotRefs> QueryExisting(const std::vector<std::string>& snapshots) {
    std::map<std::string, SnapshotRefs> found;
    if (snapshots.empty()) {
        return found;
    }
    try {
        for (auto& refs : QuerySnapshotRefs(snapshots)) {
            found[refs.name] = refs;
        }
        return found;
    } catch (const ToolError&) {
    }
    for (const auto& name : snapshots) {
        try {
            found[name] = QuerySnapshotRefs({name}).front();
        } catch (const ToolError&) {
        }
    }
    return found;
}

}  // namespace

HoldRegistry::Lock::~Lock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

HoldRegistry::HoldRegistry(std::string folder) : folder_(std::move(folder)) {}

HoldRegistry::Lock HoldRegistry::Take(int operation) const {
    MakeFolders(folder_, EZFS_UNKNOWN);
    const std::string path = folder_ + "/.lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        ThrowErrno("cannot open " + path);
    }
    Lock lock(fd);
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR) {
            ThrowErrno("cannot lock " + path);
        }
    }
    return lock;
}

HoldRegistry::Lock HoldRegistry::Exclusive() const {
    return Take(LOCK_EX);
}
HoldRegistry::Lock HoldRegistry::Shared() const {
    return Take(LOCK_SH);
}

std::vector<HoldTag> HoldRegistry::Read(uint64_t guid) const {
    std::vector<HoldTag> tags;
    const std::string folder = folder_ + "/" + std::to_string(guid);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        if (errno == ENOENT) {
            return tags;
        }
        ThrowErrno("cannot read " + folder);
    }
    while (dirent* entry = ::readdir(dir)) {
        HoldTag hold;
        if (entry->d_name[0] == '.' || !Unhex(entry->d_name, &hold.tag)) {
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
        ParseUnsigned(value, &hold.time);
        tags.push_back(std::move(hold));
    }
    ::closedir(dir);
    std::sort(tags.begin(), tags.end(), [](const HoldTag& a, const HoldTag& b) {
        return a.time != b.time ? a.time < b.time : a.tag < b.tag;
    });
    return tags;
}

void HoldRegistry::Add(uint64_t guid, const std::string& tag, uint64_t time) const {
    const std::string folder = folder_ + "/" + std::to_string(guid);
    MakeFolders(folder, EZFS_UNKNOWN);
    const std::string path = folder + "/" + Hex(tag);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        ThrowErrno("cannot record hold " + path);
    }
    const std::string text = std::to_string(time) + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written) {
        ThrowErrno("cannot record hold " + path);
    }
}

void HoldRegistry::Remove(uint64_t guid, const std::string& tag) const {
    const std::string folder = folder_ + "/" + std::to_string(guid);
    const std::string path = folder + "/" + Hex(tag);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        ThrowErrno("cannot remove hold " + path);
    }
    ::rmdir(folder.c_str());  // only succeeds once the last tag is gone
}

std::vector<SnapshotRefs> QuerySnapshotRefs(const std::vector<std::string>& snapshots) {
    std::vector<std::string> args = {"get", "-H", "-p", "-o", "name,property,value,source", "guid,userrefs"};
    args.insert(args.end(), snapshots.begin(), snapshots.end());
    const ToolResult result = RunTool(kRealZfs, args);
    ThrowIfFailed(result);
    std::map<std::string, SnapshotRefs> byName;
    for (const auto& row : ParsePropertyRows(result.out)) {
        SnapshotRefs& refs = byName[row.name];
        refs.name = row.name;
        uint64_t value = 0;
        const bool numeric = ParseUnsigned(row.value, &value);
        if (row.property == "userrefs") {
            if (!numeric) {
                throw ToolError(EZFS_BADTYPE, "'" + row.name + "' is not a snapshot");
            }
            refs.userrefs = value;
        } else if (row.property == "guid" && numeric) {
            refs.guid = value;
        }
    }
    std::vector<SnapshotRefs> ordered;
    for (const auto& name : snapshots) {
        const auto it = byName.find(name);
        if (it == byName.end() || it->second.guid == 0) {
            throw ToolError(EZFS_NOENT, "cannot open '" + name + "': dataset does not exist");
        }
        ordered.push_back(it->second);
    }
    return ordered;
}

std::vector<std::string> SnapshotsOfTheSameName(const std::string& snapshot) {
    const std::size_t at = snapshot.find('@');
    if (at == std::string::npos) {
        throw ToolError(EZFS_INVALIDNAME, "'" + snapshot + "' is not a snapshot");
    }
    const ToolResult listed =
        RunTool(kRealZfs, {"list", "-H", "-o", "name", "-r", "-t", "snapshot", snapshot.substr(0, at)});
    ThrowIfFailed(listed);
    const std::string suffix = snapshot.substr(at);
    std::vector<std::string> names;
    for (const auto& name : SplitLines(listed.out)) {
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

std::vector<HoldTag> ListHolds(const std::string& snapshot, const HoldRegistry& registry) {
    const SnapshotRefs refs = QuerySnapshotRefs({snapshot}).front();
    const auto lock = registry.Shared();
    std::vector<HoldTag> tags = registry.Read(refs.guid);
    if (tags.size() != refs.userrefs) {
        throw ToolError(EZFS_UNKNOWN, "cannot list holds of '" + snapshot + "': it has " +
                                          std::to_string(refs.userrefs) + " user holds but " +
                                          std::to_string(tags.size()) +
                                          " tags were recorded (holds made or released without "
                                          "the zfs front command are not recorded)");
    }
    return tags;
}

ExitStatus HoldOrRelease(bool hold, const std::vector<std::string>& args, const HoldRegistry& registry) {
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
                    names = SnapshotsOfTheSameName(snapshot);
                } catch (const ToolError&) {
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

    const auto lock = registry.Exclusive();
    const auto before = QueryExisting(targets);

    ChildLaunch launch;
    launch.path = kRealZfs;
    launch.argv0 = "zfs";
    launch.args.push_back(hold ? "hold" : "release");
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    launch.in = launch.out = launch.err = StdioMode::kInherit;
    ChildProcess child(launch);
    const ExitStatus status = child.Wait();

    std::vector<std::string> existing;
    for (const auto& entry : before) {
        existing.push_back(entry.first);
    }
    const auto after = QueryExisting(existing);
    const uint64_t now = static_cast<uint64_t>(::time(nullptr));
    for (const auto& [name, was] : before) {
        const auto it = after.find(name);
        if (it == after.end() || it->second.guid != was.guid) {
            continue;
        }
        if (hold && it->second.userrefs == was.userrefs + 1) {
            registry.Add(was.guid, tag, now);
        } else if (!hold && it->second.userrefs + 1 == was.userrefs) {
            registry.Remove(was.guid, tag);
        }
    }
    return status;
}

}  // namespace zfsstandin
