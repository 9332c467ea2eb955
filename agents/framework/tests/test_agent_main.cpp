// A small agent program on the ZFS agent's framework, for the tests and benchmarks that run an
// agent as a real child process. Besides "Ping" and "Shutdown" its dispatcher serves the class
// "zfs" with "Echo" (the output arguments are the input arguments), "Fail" (always fails with
// "Failed as asked.") and "Exit" (signals the application stop event, as the real agents do).
#include <strings.h>

#include <exception>
#include <memory>

#include "CommonLib/errors/not_impl_exc.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/threads/stop_evt.h"
#include "agents/framework/agent_main.h"
#include "agents/framework/base_mtl_commands_dispatcher.h"
#include "mtl/mtl_command_args.h"
#include "mtl/mtl_command_result.h"

namespace {

using zfssupport::zfsmtl::interaction::CBaseMtlCommandsDispatcher;

class test_dispatcher_t : public CBaseMtlCommandsDispatcher {
public:
    using CBaseMtlCommandsDispatcher::CBaseMtlCommandsDispatcher;

    mtl::CMTLCommandResult::ptr_t Dispatch(const mtl::CMTLCommand::ptr_t& command) override {
        if (auto result = CBaseMtlCommandsDispatcher::Dispatch(command)) {
            return result;
        }
        try {
            const std::string method = command->GetMethod();
            if (::strcasecmp(command->GetClass().c_str(), "zfs") != 0) {
                throw exc::CNotImplExc(command->GetClass() + "." + method);
            }
            if (::strcasecmp(method.c_str(), "Echo") == 0) {
                return mtl::CMTLCommandResult::CreateSucceeded(command->GetArgs()->Clone());
            }
            if (::strcasecmp(method.c_str(), "Fail") == 0) {
                throw exc::runtime_exc_t("Failed as asked.");
            }
            if (::strcasecmp(method.c_str(), "Exit") == 0) {
                synch::GetAppStopEvt().Signal();
                return mtl::CMTLCommandResult::CreateSucceeded(mtl::CMTLCommandArgs::Create());
            }
            throw exc::CNotImplExc(method);
        } catch (const std::exception& e) {
            return make_failed_result(*command, e);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    zfssupport::zfsmtl::agent_startup_t startup;
    startup.create_dispatcher = [](const std::shared_ptr<zfssupport::zfsmtl::CZfsAgent>& agent) {
        return std::make_shared<test_dispatcher_t>(agent);
    };
    return zfssupport::zfsmtl::agent_main(argc, argv, startup);
}
