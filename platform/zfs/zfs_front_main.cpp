// The `zfs` front command: put first on PATH, it hands every call to zfs-fuse's zfs and adds what
// that old tool lacks (`send -P -v [-n]` output and progress, `holds`), recording hold tags as
// holds are made and released through it.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "platform/zfs/front_commands.h"
#include "platform/zfs/hold_registry.h"
#include "platform/zfs/tool_runner.h"

namespace {

int PassThrough(char** argv) {
    ::execv(zfsstandin::kRealZfs, argv);
    std::fprintf(stderr, "zfs: cannot run %s: %s\n", zfsstandin::kRealZfs, std::strerror(errno));
    return 127;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return PassThrough(argv);
    }
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    try {
        const zfsstandin::HoldRegistry registry;
        if (command == "send") {
            zfsstandin::SendRequest request;
            try {
                request = zfsstandin::ParseSendArgs(args);
            } catch (const zfsstandin::ToolError& e) {
                std::fprintf(stderr, "%s\nusage:\n\tsend [-RDpPvn] [-[iI] snapshot] <snapshot>\n", e.what());
                return 2;
            }
            if (request.PassThrough()) {
                return PassThrough(argv);
            }
            return zfsstandin::RunSend(request);
        }
        if (command == "holds") {
            return zfsstandin::RunHolds(args, registry);
        }
        if (command == "destroy") {
            // zfs-fuse's destroy fails for a moment after its own unmount; see RunToolWhileBusy.
            std::vector<std::string> all = {"destroy"};
            all.insert(all.end(), args.begin(), args.end());
            const zfsstandin::ToolResult result = zfsstandin::RunToolWhileBusy(zfsstandin::kRealZfs, all);
            std::fwrite(result.out.data(), 1, result.out.size(), stdout);
            std::fwrite(result.err.data(), 1, result.err.size(), stderr);
            return zfsstandin::ExitCode(result.status);
        }
        if (command == "hold" || command == "release") {
            return zfsstandin::ExitCode(zfsstandin::HoldOrRelease(command == "hold", args, registry));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zfs: %s\n", e.what());
        return 1;
    }
    return PassThrough(argv);
}
