// The agent object of the program the framework is compiled for: CZfsAgent (command class
// "zfs", name "ZfsAgent" in its messages) or CNfsAgent ("nfs", "NfsAgent"), named by the
// profile (agent_profile.h) as KAVOR_AGENT_CLASS.
//
//   auto agent = zfssupport::zfsmtl::CZfsAgent::Create(timer);
//   agent->GetCommandClass();   // "zfs"
//
// Destroying it writes "ZfsAgent: Manually raise AppTerm event." and signals the timer's event
// before the base does the same. Owned by std::shared_ptr, as CBaseAgent.
#pragma once

#include <memory>
#include <string>

#include "agents/framework/agent_profile.h"
#include "agents/framework/app_term_timer.h"
#include "agents/framework/base_agent.h"

namespace KAVOR_AGENT_NAMESPACE {
namespace KAVOR_AGENT_MTL_NAMESPACE {

class KAVOR_AGENT_CLASS : public CBaseAgent {
public:
    explicit KAVOR_AGENT_CLASS(std::shared_ptr<CAppTermTimer> timer);
    // "<name>: Manually raise AppTerm event." and the signal, as CBaseAgent; never throws.
    ~KAVOR_AGENT_CLASS() override;

    // A new agent object. A failure is rethrown with the message line "<name>: Failed to
    // create.".
    static std::shared_ptr<KAVOR_AGENT_CLASS> Create(std::shared_ptr<CAppTermTimer> timer);

    // "zfs" / "nfs".
    std::string GetCommandClass() const override;
};

}  // namespace KAVOR_AGENT_MTL_NAMESPACE
}  // namespace KAVOR_AGENT_NAMESPACE
