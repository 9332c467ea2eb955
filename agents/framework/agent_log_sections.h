// The log sections of an agent program: the program's own ("zfsagent" / "nfsagent"), the
// framework's ("zfsmtlagent" / "nfsmtlagent") and that of the agent's libraries and external
// commands ("zfslib" / "nfsinteglib"). The common library's parts write to "dmn".
//
//   KAVOR_AGENT_NAMESPACE::framework_log().warning("AppTermTimer: Timeout reached - raise AppTerm event.");
//
// Built on first use and never freed, so threads still running at exit can write through them;
// at exit they are marked destroyed and write nothing more. Safe from any thread.
#pragma once

#include "CommonLib/logging/log_section.h"
#include "agents/framework/agent_profile.h"

namespace KAVOR_AGENT_NAMESPACE {

logging::log_section_t& program_log();
logging::log_section_t& framework_log();
logging::log_section_t& library_log();

}  // namespace KAVOR_AGENT_NAMESPACE
