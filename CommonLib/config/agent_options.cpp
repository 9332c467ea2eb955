#include "CommonLib/config/agent_options.h"

CAgentOptions& CAgentOptions::Instance() {
    static CAgentOptions options;
    return options;
}

std::string CAgentOptions::GetConfigPath() {
    return "/etc/KavorAgentConfig";
}
