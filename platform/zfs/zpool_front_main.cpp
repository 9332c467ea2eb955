// The `zpool` front command: put first on PATH beside `zfs`, it hands every call to zfs-fuse's
// zpool and waits out, for `destroy`, the moment after the unmount of the pool's file systems in
// which zfs-fuse still calls the pool busy.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "platform/zfs/front_commands.h"
#include "platform/zfs/tool_runner.h"

int main(int argc, char** argv) {
    zfsstandin::note_tool_run(argc > 0 ? argv[0] : "zpool",
                              std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (argc >= 2 && std::strcmp(argv[1], "destroy") == 0) {
        try {
            // zfs-fuse's destroy unmounts the pool's file systems and then fails for a moment,
            // as zfs destroy does after its own unmount; see run_tool_while_busy.
            const zfsstandin::tool_result_t result = zfsstandin::run_tool_while_busy(
                zfsstandin::kRealZpool, std::vector<std::string>(argv + 1, argv + argc));
            std::fwrite(result.out.data(), 1, result.out.size(), stdout);
            std::fwrite(result.err.data(), 1, result.err.size(), stderr);
            return zfsstandin::exit_code(result.status);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zpool: %s\n", e.what());
            return 1;
        }
    }
    ::execv(zfsstandin::kRealZpool, argv);
    std::fprintf(stderr, "zpool: cannot run %s: %s\n", zfsstandin::kRealZpool, std::strerror(errno));
    return 127;
}
