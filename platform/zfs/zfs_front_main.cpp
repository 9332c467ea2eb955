// The `zfs` front command: put first on PATH, it hands every call to zfs-fuse's zfs and adds what
// that old tool lacks (`send -P -v [-n]` output and progress, `holds`, a forced receive over a
// mounted file system, `mount -O` over a folder that is not empty), recording hold tags as holds
// are made and released through it.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "platform/zfs/front_commands.h"
#include "platform/zfs/hold_registry.h"
#include "platform/zfs/overlay_mount.h"
#include "platform/zfs/tool_runner.h"

namespace {

int pass_through(char** argv) {
    ::execv(zfsstandin::kRealZfs, argv);
    std::fprintf(stderr, "zfs: cannot run %s: %s\n", zfsstandin::kRealZfs, std::strerror(errno));
    return 127;
}

}  // namespace

int main(int argc, char** argv) {
    // A tool process of its own (it becomes zfs-fuse's zfs where it passes a call through); the
    // children it starts note themselves.
    zfsstandin::note_tool_run(argc > 0 ? argv[0] : "zfs",
                              std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (argc < 2) {
        return pass_through(argv);
    }
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    try {
        const zfsstandin::hold_registry_t registry;
        if (command == "send") {
            zfsstandin::send_request_t request;
            try {
                request = zfsstandin::parse_send_args(args);
            } catch (const zfsstandin::tool_error_t& e) {
                std::fprintf(stderr, "%s\nusage:\n\tsend [-RDpPvn] [-[iI] snapshot] <snapshot>\n", e.what());
                return 2;
            }
            if (request.pass_through()) {
                return pass_through(argv);
            }
            return zfsstandin::run_send(request);
        }
        if (command == "receive" || command == "recv") {
            if (!zfsstandin::parse_receive_args(args).may_replace_target()) {
                return pass_through(argv);
            }
            return zfsstandin::run_receive(args);
        }
        if (command == "mount") {
            // zfs-fuse's daemon aborts on -O: it never gets it.
            const zfsstandin::mount_request_t request = zfsstandin::parse_mount_args(args);
            if (request.overlay) {
                return zfsstandin::run_overlay_mount(request);
            }
            return pass_through(argv);
        }
        if (command == "holds") {
            return zfsstandin::run_holds(args, registry);
        }
        if (command == "destroy") {
            // zfs-fuse's destroy fails for a moment after its own unmount; see run_tool_while_busy.
            std::vector<std::string> all = {"destroy"};
            all.insert(all.end(), args.begin(), args.end());
            const zfsstandin::tool_result_t result =
                zfsstandin::run_tool_while_busy(zfsstandin::kRealZfs, all);
            std::fwrite(result.out.data(), 1, result.out.size(), stdout);
            std::fwrite(result.err.data(), 1, result.err.size(), stderr);
            return zfsstandin::exit_code(result.status);
        }
        if (command == "hold" || command == "release") {
            return zfsstandin::exit_code(zfsstandin::hold_or_release(command == "hold", args, registry));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zfs: %s\n", e.what());
        return 1;
    }
    return pass_through(argv);
}
