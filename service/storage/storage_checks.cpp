#include "service/storage/storage_checks.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <boost/optional.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "service/config/service_config.h"
#include "service/database/datasets_table.h"
#include "service/database/shares_table.h"

namespace storage {
namespace {

const char* const kCloneSeparator = ":_:";

// The name as an error may show it: a control byte as "\xNN".
std::string shown(const std::string& name) {
    std::string text;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(byte));
            text += escaped;
        } else {
            text += c;
        }
    }
    return text;
}

// "[<IPv6 address>]", optionally followed by "/<prefix length>", as exportfs takes an IPv6 client.
bool bracketed_ipv6(const std::string& host) {
    const std::string::size_type close = host.find(']');
    if (host.empty() || host[0] != '[' || close == std::string::npos) {
        return false;
    }
    in6_addr parsed{};
    if (::inet_pton(AF_INET6, host.substr(1, close - 1).c_str(), &parsed) != 1) {
        return false;
    }
    const std::string rest = host.substr(close + 1);
    if (rest.empty()) {
        return true;
    }
    if (rest[0] != '/' || rest.size() < 2 || rest.size() > 4) {
        return false;
    }
    for (std::string::size_type i = 1; i < rest.size(); ++i) {
        if (rest[i] < '0' || rest[i] > '9') {
            return false;
        }
    }
    return std::atoi(rest.c_str() + 1) <= 128;
}

// The path `path` names once its part that exists is resolved (symbolic links followed); the rest,
// which ZFS will make, stays as written. The resolution fails for a cause other than a missing
// folder (a loop of links, a path too long): that is thrown.
std::string resolved(const std::string& path, const std::string& argument) {
    std::string head = path;
    std::string tail;
    for (;;) {
        char* real = ::realpath(head.c_str(), nullptr);
        if (real) {
            std::string result(real);
            std::free(real);
            if (!tail.empty()) {
                result += (result == "/" ? "" : "/") + tail;
            }
            return result;
        }
        const int error = errno;
        if ((error != ENOENT && error != ENOTDIR) || head == "/") {
            throw exc::runtime_exc_t("%1 [%2] is not valid: its folder cannot be resolved: %3", argument,
                                     path, std::string(std::strerror(error)));
        }
        const std::string::size_type slash = head.rfind('/');
        tail = tail.empty() ? head.substr(slash + 1) : head.substr(slash + 1) + "/" + tail;
        head = slash == 0 ? "/" : head.substr(0, slash);
    }
}

// Refuses `mountPoint` when it is `theirs` (the mount point of the share or dataset `name`), lies
// inside it or holds it: the other's dataset would be mounted over, or kept busy by this one's
// mount inside its folder, or keep this one busy.
void refuse_overlap(const std::string& mountPoint, const std::string& argument, const std::string& theirs,
                    const char* kind, const std::string& name) {
    if (theirs.empty() || !folders_overlap(mountPoint, theirs)) {
        return;
    }
    if (mountPoint == theirs) {
        throw exc::runtime_exc_t("%1 [%2] is not valid: it is the mount point of %3 %4", argument, mountPoint,
                                 std::string(kind), name);
    }
    const bool within = mountPoint.size() > theirs.size();
    throw exc::runtime_exc_t(within ? "%1 [%2] is not valid: it is inside the mount point %3 of %4 %5"
                                    : "%1 [%2] is not valid: it holds the mount point %3 of %4 %5",
                             argument, mountPoint, theirs, std::string(kind), name);
}

}  // namespace

void CheckName(const std::string& name, const std::string& argument) {
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 32) {
            throw exc::runtime_exc_t("%1 [%2] is not valid: it holds a control byte (below 32)", argument,
                                     shown(name));
        }
    }
}

void CheckClientHosts(const std::vector<std::string>& hosts, const std::string& argument) {
    for (const std::string& host : hosts) {
        if (host.find(':') != std::string::npos && !bracketed_ipv6(host)) {
            throw exc::runtime_exc_t(
                "%1 [%2] is not valid: it holds \":\" and is not an IPv6 address in brackets", argument,
                shown(host));
        }
    }
}

void CheckDatasetIsFree(const std::string& dataset, const std::string& argument, const std::string& share) {
    for (const SShareInfo& other : database::LoadShares(CServiceConfig::Instance().GetDatabasePath())) {
        if (other.dataset == share) {
            continue;
        }
        if (other.zfsDataset == dataset) {
            throw exc::runtime_exc_t("%1 [%2] is not valid: it is the dataset of share %3", argument, dataset,
                                     other.dataset);
        }
        if (share_name_of(dataset) == other.dataset) {
            throw exc::runtime_exc_t(
                "%1 [%2] is not valid: it is a dataset of share %3 (its dataset before a restore or a clone "
                "of it)",
                argument, dataset, other.dataset);
        }
    }
}

mount_point_claim_t CheckMountPointIsFree(const std::string& mountPoint, const std::string& argument,
                                          const std::string& own) {
    // Claimed before the rows are read: a call of another share that asks for this folder (or one
    // inside or above it) reads them after this call wrote its own.
    mount_point_claim_t claim(mountPoint);
    const std::string path = CServiceConfig::Instance().GetDatabasePath();
    boost::optional<std::string> own_zfs_dataset;
    for (const SShareInfo& share : database::LoadShares(path)) {
        if (share.dataset == own || share.zfsDataset == own) {
            own_zfs_dataset = share.zfsDataset;
            continue;
        }
        refuse_overlap(mountPoint, argument, share.mountPoint, "share", share.dataset);
    }
    const std::string clones = own + kCloneSeparator;
    for (const SDatasetInfo& row : database::LoadDatasets(path)) {
        const bool ours = row.dataset == own || row.dataset.compare(0, clones.size(), clones) == 0 ||
                          (own_zfs_dataset && row.dataset == *own_zfs_dataset);
        // A dataset at "/" holds every folder, and none of the calls here unmounts it.
        if (!ours && row.mountPoint != "/") {
            refuse_overlap(mountPoint, argument, row.mountPoint, "dataset", row.dataset);
        }
    }
    // ZFS mounts and exportfs exports the folder the path resolves to, while the rows and every
    // later comparison keep the text.
    const std::string folder = resolved(mountPoint, argument);
    if (folder != mountPoint) {
        throw exc::runtime_exc_t("%1 [%2] is not valid: its folder resolves to %3", argument, mountPoint,
                                 folder);
    }
    return claim;
}

}  // namespace storage
