// CBaseMtlCommandsDispatcher: the base of an agent's command dispatcher. It answers the two
// framework commands - "Shutdown" of class "agent" (signals the application stop event) and
// "Ping" of the agent's own class (re-arms the idle timer) - and leaves every other command
// to the derived dispatcher, which calls it first:
//
//   mtl::CMTLCommandResult::ptr_t CZfsMtlCommandsDispatcher::Dispatch(const mtl::CMTLCommand::ptr_t& c) {
//       if (auto result = CBaseMtlCommandsDispatcher::Dispatch(c)) return result;
//       try { ... the class "zfs" ... } catch (const std::exception& e) { return make_failed_result(*c, e); }
//   }
//
// Classes and methods are compared without regard to ASCII case. Runs on the command loop's
// thread only; takes no lock.
#pragma once

#include <exception>
#include <memory>

#include "agents/framework/agent_profile.h"
#include "agents/framework/base_agent.h"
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

private:
    std::shared_ptr<CBaseAgent> agent_;
};

}  // namespace interaction
}  // namespace KAVOR_AGENT_MTL_NAMESPACE
}  // namespace KAVOR_AGENT_NAMESPACE
