#include "agents/framework/base_mtl_commands_dispatcher.h"

#include <string>
#include <utility>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/threads/stop_evt.h"
#include "agents/framework/agent_log_sections.h"
#include "agents/framework/mtl_command_methods.h"
#include "mtl/mtl_command_args.h"

namespace KAVOR_AGENT_NAMESPACE {
namespace KAVOR_AGENT_MTL_NAMESPACE {
namespace interaction {

CBaseMtlCommandsDispatcher::CBaseMtlCommandsDispatcher(std::shared_ptr<CBaseAgent> agent)
    : agent_(std::move(agent)) {}

CBaseMtlCommandsDispatcher::~CBaseMtlCommandsDispatcher() = default;

mtl::CMTLCommandResult::ptr_t CBaseMtlCommandsDispatcher::Dispatch(const mtl::CMTLCommand::ptr_t& command) {
    try {
        const std::string class_name = command->GetClass();
        const std::string method = command->GetMethod();
        // The framework's own class, whatever the agent object says its class is.
        if (equals_nocase(class_name, agent_->CBaseAgent::GetCommandClass())) {
            return equals_nocase(method, "Shutdown") ? Shutdown(*command) : mtl::CMTLCommandResult::ptr_t();
        }
        if (equals_nocase(class_name, agent_->GetCommandClass())) {
            return equals_nocase(method, "Ping") ? Ping(*command) : mtl::CMTLCommandResult::ptr_t();
        }
        return mtl::CMTLCommandResult::ptr_t();
    } catch (const std::exception& e) {
        return make_failed_result(*command, e);
    }
}

mtl::CMTLCommandResult::ptr_t CBaseMtlCommandsDispatcher::Ping(const mtl::CMTLCommand&) {
    try {
        agent_->ResetIdleTimer();
        return mtl::CMTLCommandResult::CreateSucceeded(mtl::CMTLCommandArgs::Create());
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to execute \"Ping\" command.", e);
    }
}

mtl::CMTLCommandResult::ptr_t CBaseMtlCommandsDispatcher::Shutdown(const mtl::CMTLCommand&) {
    try {
        synch::GetAppStopEvt().Signal();
        return mtl::CMTLCommandResult::CreateSucceeded(mtl::CMTLCommandArgs::Create());
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(agent_profile_t::kShutdownFailure, e);
    }
}

mtl::CMTLCommandResult::ptr_t CBaseMtlCommandsDispatcher::make_failed_result(const mtl::CMTLCommand& command,
                                                                             const std::exception& e) {
    framework_log().warning_with_exception("Failed to execute command [%1.%2]", command.GetClass(),
                                           command.GetMethod(), e);
    return mtl::CMTLCommandResult::CreateFailed(e);
}

}  // namespace interaction
}  // namespace KAVOR_AGENT_MTL_NAMESPACE
}  // namespace KAVOR_AGENT_NAMESPACE
