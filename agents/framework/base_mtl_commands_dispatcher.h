// CBaseMtlCommandsDispatcher: the base of an agent's command dispatcher. It answers the two
// framework commands - "Shutdown" of class "agent" (signals the application stop event) and
// "Ping" of the agent's own class (re-arms the idle timer) - and leaves every other command
// to the derived dispatcher, which calls it first:
//
//   mtl::CMTLCommandResult::ptr_t CZfsMtlCommandsDispatcher::Dispatch(const mtl::CMTLCommand::ptr_t& c) {
//       return DispatchToMethods(*this, kMethods, c);   // the base's commands, then the table's
//   }
//
// Classes and methods are compared without regard to ASCII case. Runs on the command loop's
// thread only; takes no lock.
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <string>

#include "agents/framework/agent_log_sections.h"
#include "agents/framework/agent_profile.h"
#include "agents/framework/base_agent.h"
#include "agents/framework/mtl_command_methods.h"
#include "mtl/mtl_command.h"
#include "mtl/mtl_command_result.h"

namespace KAVOR_AGENT_NAMESPACE {
namespace KAVOR_AGENT_MTL_NAMESPACE {
namespace interaction {

class CBaseMtlCommandsDispatcher {
public:
    explicit CBaseMtlCommandsDispatcher(std::shared_ptr<CBaseAgent> agent);
    virtual ~CBaseMtlCommandsDispatcher();
    CBaseMtlCommandsDispatcher(const CBaseMtlCommandsDispatcher&) = delete;
    CBaseMtlCommandsDispatcher& operator=(const CBaseMtlCommandsDispatcher&) = delete;

    // The result of "Shutdown" of class "agent" or "Ping" of the agent's class; an empty
    // pointer for any other command. Never throws: a failure becomes a failed result after the
    // warning "Failed to execute command [<class>.<method>]".
    virtual mtl::CMTLCommandResult::ptr_t Dispatch(const mtl::CMTLCommand::ptr_t& command);

    // Re-arms the idle timer with its default time-out; succeeds with no output. A failure is
    // rethrown with the trace line "Failed to execute \"Ping\" command.".
    mtl::CMTLCommandResult::ptr_t Ping(const mtl::CMTLCommand& command);
    // Signals the application stop event; succeeds with no output. A failure is rethrown with
    // the trace line "Failed to shutdown zfs agent." ("... nfs agent.").
    mtl::CMTLCommandResult::ptr_t Shutdown(const mtl::CMTLCommand& command);

    const std::shared_ptr<CBaseAgent>& GetAgent() const { return agent_; }

protected:
    // The warning "Failed to execute command [<class>.<method>]" with the exception on the
    // framework section, and the failed result of `e`. For the derived dispatchers' handlers.
    static mtl::CMTLCommandResult::ptr_t make_failed_result(const mtl::CMTLCommand& command,
                                                            const std::exception& e);

    // The whole dispatch of an agent's dispatcher: the base's answer (Dispatch above), else the
    // member of `methods` named like the command's method (call_method with the agent's texts
    // for a class or method it does not serve). Never throws: a failure is logged "Failed to
    // execute command [<class>.<method>]" with the exception on the program section, as an error
    // or a warning as the agent's profile says, and answered with a failed result of it.
    template <typename Dispatcher, std::size_t N>
    mtl::CMTLCommandResult::ptr_t DispatchToMethods(Dispatcher& dispatcher,
                                                    const method_entry_t<Dispatcher> (&methods)[N],
                                                    const mtl::CMTLCommand::ptr_t& command) {
        const std::string class_name = command->GetClass();
        const std::string method = command->GetMethod();
        try {
            if (mtl::CMTLCommandResult::ptr_t result = CBaseMtlCommandsDispatcher::Dispatch(command)) {
                return result;
            }
            return call_method(dispatcher, methods, *command,
                               {agent_profile_t::kUnsupportedClass, agent_profile_t::kUnsupportedMethod});
        } catch (const std::exception& e) {
            if (agent_profile_t::kCommandFailureIsError) {
                program_log().error_with_exception("Failed to execute command [%1.%2]", class_name, method,
                                                   e);
            } else {
                program_log().warning_with_exception("Failed to execute command [%1.%2]", class_name, method,
                                                     e);
            }
            return mtl::CMTLCommandResult::CreateFailed(e);
        }
    }

private:
    std::shared_ptr<CBaseAgent> agent_;
};

}  // namespace interaction
}  // namespace KAVOR_AGENT_MTL_NAMESPACE
}  // namespace KAVOR_AGENT_NAMESPACE
