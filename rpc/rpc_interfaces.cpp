#include "rpc/krpc_session.h"
#include "rpc/net_section.h"
#include "rpc/session_factory.h"

namespace kavorrpc {

namespace {

// Made before the program's threads start.
[[maybe_unused]] const logging::log_section_t& g_made_at_start = net_section();

}  // namespace

ISessionFactory::~ISessionFactory() = default;

IKRpcSession::~IKRpcSession() = default;

logging::log_section_t& net_section() {
    static logging::log_section_t* const section = new logging::log_section_t("net");
    return *section;
}

}  // namespace kavorrpc
