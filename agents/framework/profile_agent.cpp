#include "agents/framework/profile_agent.h"

#include <exception>
#include <utility>

#include "CommonLib/errors/rethrow.h"

namespace KAVOR_AGENT_NAMESPACE {
namespace KAVOR_AGENT_MTL_NAMESPACE {

KAVOR_AGENT_CLASS::KAVOR_AGENT_CLASS(std::shared_ptr<CAppTermTimer> timer) : CBaseAgent(std::move(timer)) {}

KAVOR_AGENT_CLASS::~KAVOR_AGENT_CLASS() {
    raise_app_term(agent_profile_t::kAgentName);
}

std::shared_ptr<KAVOR_AGENT_CLASS> KAVOR_AGENT_CLASS::Create(std::shared_ptr<CAppTermTimer> timer) {
    try {
        return std::make_shared<KAVOR_AGENT_CLASS>(std::move(timer));
    } catch (const std::exception& e) {
        exc::rethrow_with_message("%1: Failed to create.", agent_profile_t::kAgentName, e);
    }
}

std::string KAVOR_AGENT_CLASS::GetCommandClass() const {
    return agent_profile_t::kCommandClass;
}

}  // namespace KAVOR_AGENT_MTL_NAMESPACE
}  // namespace KAVOR_AGENT_NAMESPACE
