// kavorzfsagent: the ZFS agent program. The framework's start-up with libzfs loaded as the
// program's own step (before the agent object; a library that cannot be loaded ends the
// start-up with exit code 1) and the ZFS dispatcher over the agent object.
#include <memory>

#include "agents/framework/agent_main.h"
#include "agents/zfs/zfs_lib_instance_handler_holder.h"
#include "agents/zfs/zfs_mtl_commands_dispatcher.h"

int main(int argc, char** argv) {
    zfssupport::zfsmtl::agent_startup_t startup;
    startup.prepare = [] { return std::make_shared<zfssupport::CZfsLibInstanceHandlerHolder>(); };
    startup.create_dispatcher = [](const std::shared_ptr<zfssupport::zfsmtl::CZfsAgent>& agent) {
        return std::make_shared<zfssupport::zfsmtl::interaction::CZfsMtlCommandsDispatcher>(agent);
    };
    return zfssupport::zfsmtl::agent_main(argc, argv, startup);
}
