#include "agents/framework/base_agent.h"

#include <exception>
#include <utility>

#include "CommonLib/errors/rethrow.h"
#include "agents/framework/agent_log_sections.h"

namespace KAVOR_AGENT_NAMESPACE {
namespace KAVOR_AGENT_MTL_NAMESPACE {
namespace {

const char kName[] = "CBaseAgent";
const char kFrameworkClass[] = "agent";

}  // namespace

CBaseAgent::CBaseAgent(std::shared_ptr<CAppTermTimer> timer) : timer_(std::move(timer)) {}

CBaseAgent::~CBaseAgent() {
    raise_app_term(kName);
}

std::shared_ptr<CBaseAgent> CBaseAgent::Create(std::shared_ptr<CAppTermTimer> timer) {
    try {
        return std::make_shared<CBaseAgent>(std::move(timer));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to create.", kName, e);
    }
}

std::string CBaseAgent::GetCommandClass() const {
    return kFrameworkClass;
}

void CBaseAgent::ResetIdleTimer(const boost::optional<int64_t>& timeout) {
    if (timer_) {
        timer_->Reset(timeout);
    }
}

void CBaseAgent::raise_app_term(const char* name) noexcept {
    if (!timer_) {
        return;
    }
    try {
        framework_log().warning("%1: Manually raise AppTerm event.", name);
        timer_->GetAppTermEvent().Signal();
    } catch (const std::exception& e) {
        framework_log().error_with_exception("%1: Failed to destroy.", name, e);
    }
}

}  // namespace KAVOR_AGENT_MTL_NAMESPACE
}  // namespace KAVOR_AGENT_NAMESPACE
