// kavornfsagent: the NFS agent program. The framework's start-up with the NFS
// dispatcher over the agent object; the program needs no step of its own before
// the agent.
#include <memory>

#include "agents/framework/agent_main.h"
#include "agents/nfs/nfs_mtl_commands_dispatcher.h"

int main(int argc, char** argv) {
    nfssupport::nfsmtl::agent_startup_t startup;
    startup.create_dispatcher = [](const std::shared_ptr<nfssupport::nfsmtl::CNfsAgent>& agent) {
        return std::make_shared<nfssupport::nfsmtl::interaction::CNfsMtlCommandsDispatcher>(agent);
    };
    return nfssupport::nfsmtl::agent_main(argc, argv, startup);
}
