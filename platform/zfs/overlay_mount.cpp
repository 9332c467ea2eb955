#include "platform/zfs/overlay_mount.h"

#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/zfs/front_commands.h"
#include "platform/zfs/tool_output.h"
#include "platform/zfs/tool_runner.h"

namespace zfsstandin {
namespace {

const char* const kUsage = "usage:\n\tmount [-vO] [-o opts] <-a | filesystem>\n";

int print_failure(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return 1;
}

// zfs-fuse's own mount of the file system, its output passed on.
int plain_mount(const mount_request_t& request, const std::string& options) {
    std::vector<std::string> args = {"mount"};
    if (!options.empty()) {
        args.insert(args.end(), {"-o", options});
    }
    args.push_back(request.filesystem);
    const tool_result_t result = run_tool_while_busy(kRealZfs, args);
    std::fwrite(result.out.data(), 1, result.out.size(), stdout);
    std::fwrite(result.err.data(), 1, result.err.size(), stderr);
    return exit_code(result.status);
}

}  // namespace

mount_request_t parse_mount_args(const std::vector<std::string>& args) {
    mount_request_t request;
    std::vector<std::string> operands;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        for (std::size_t at = 1; at < arg.size(); ++at) {
            const char flag = arg[at];
            if (flag == 'O') {
                request.overlay = true;
            } else if (flag == 'a') {
                request.all = true;
            } else if (flag == 'v') {
                // Verbose output of -a: nothing to add.
            } else if (flag == 'o') {
                std::string value = arg.substr(at + 1);
                if (value.empty()) {
                    if (i + 1 == args.size()) {
                        request.usage_error = "missing argument for 'o' option";
                        break;
                    }
                    value = args[++i];
                }
                request.options += (request.options.empty() ? "" : ",") + value;
                break;
            } else if (request.usage_error.empty()) {
                // Read on: a -O after it must still be seen.
                request.usage_error = std::string("invalid option '") + flag + "'";
            }
        }
    }
    if (!request.usage_error.empty()) {
        return request;
    }
    if (request.all) {
        request.usage_error = "-O mounts one file system here, not all (-a)";
    } else if (operands.size() != 1) {
        request.usage_error = operands.empty() ? "missing file system argument" : "too many arguments";
    } else {
        request.filesystem = operands.front();
    }
    return request;
}

bool folder_holds_entries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return false;
    }
    bool holds = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            holds = true;
            break;
        }
    }
    ::closedir(dir);
    return holds;
}

int run_overlay_mount(const mount_request_t& request) {
    if (!request.usage_error.empty()) {
        std::fprintf(stderr, "%s\n%s", request.usage_error.c_str(), kUsage);
        return 2;
    }
    const tool_result_t read =
        run_tool(kRealZfs, {"get", "-H", "-o", "value", "mountpoint", request.filesystem});
    if (!read.succeeded()) {
        std::fwrite(read.err.data(), 1, read.err.size(), stderr);
        return exit_code(read.status);
    }
    const std::vector<std::string> lines = split_lines(read.out);
    const std::string folder = lines.empty() ? std::string() : lines.front();
    if (folder.empty() || folder[0] != '/') {
        return print_failure("cannot mount '" + request.filesystem +
                             "': " + (folder == "legacy" ? "legacy mountpoint" : "no mountpoint set"));
    }
    if (!folder_holds_entries(folder)) {
        return plain_mount(request, request.options);
    }
    // zfs-fuse's zfs checks that the folder is empty in its caller's namespace, its daemon mounts in
    // its own: the check sees an empty tmpfs in a namespace of this process's own, the daemon mounts
    // over the folder as it is. The namespace goes with this process.
    if (::unshare(CLONE_NEWNS) != 0) {
        return print_failure(
            "cannot mount '" + request.filesystem +
            "' over a folder that is not empty: no mount namespace of its own: " + std::strerror(errno));
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC,
                "size=4k,mode=0755") != 0) {
        return print_failure("cannot mount '" + request.filesystem + "' over '" + folder +
                             "': cannot hide what it holds from zfs-fuse's check: " + std::strerror(errno));
    }
    return plain_mount(request, request.options.empty() ? "nonempty" : request.options + ",nonempty");
}

}  // namespace zfsstandin
