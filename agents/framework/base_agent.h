// CBaseAgent: the base of an agent's agent object, which names the command class the agent
// serves and owns its idle timer (app_term_timer.h). The program's own agent object derives
// from it (profile_agent.h); the command dispatcher keeps it alive.
//
//   auto agent = CBaseAgent::Create(timer);
//   agent->ResetIdleTimer();   // "Ping"
//   agent.reset();             // "CBaseAgent: Manually raise AppTerm event.": the agent stops
//
// Destroying an agent that holds a timer signals the timer's event (the application stop
// event), so the end of the agent object always starts the agent's shutdown. Always owned by
// a std::shared_ptr; ResetIdleTimer may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/optional.hpp>

#include "agents/framework/agent_profile.h"
#include "agents/framework/app_term_timer.h"

namespace KAVOR_AGENT_NAMESPACE {
namespace KAVOR_AGENT_MTL_NAMESPACE {

class CBaseAgent : public std::enable_shared_from_this<CBaseAgent> {
public:
    // `timer` may be empty: the agent then has no idle time-out.
    explicit CBaseAgent(std::shared_ptr<CAppTermTimer> timer);
    // With a timer: the warning "CBaseAgent: Manually raise AppTerm event." and a signal of the
    // timer's event. A failure is logged as "CBaseAgent: Failed to destroy."; never throws.
    virtual ~CBaseAgent();
    CBaseAgent(const CBaseAgent&) = delete;
    CBaseAgent& operator=(const CBaseAgent&) = delete;

    // A new agent. A failure is rethrown with the trace line "CBaseAgent: Failed to create.".
    static std::shared_ptr<CBaseAgent> Create(std::shared_ptr<CAppTermTimer> timer);

    // The framework's class, "agent"; the program's agent object answers with its own.
    virtual std::string GetCommandClass() const;
    // Re-arms the idle timer (CAppTermTimer::Reset with the same value); nothing without one.
    virtual void ResetIdleTimer(const boost::optional<int64_t>& timeout = boost::none);

protected:
    // The destructors' step: with a timer, "<name>: Manually raise AppTerm event." and the
    // signal; a failure is logged as "<name>: Failed to destroy.". Never throws.
    void raise_app_term(const char* name) noexcept;

    const std::shared_ptr<CAppTermTimer> timer_;
};

}  // namespace KAVOR_AGENT_MTL_NAMESPACE
}  // namespace KAVOR_AGENT_NAMESPACE
