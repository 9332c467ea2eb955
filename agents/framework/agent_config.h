// SAgentConfig: the agent's small configuration record - whether every line read from
// standard input is also logged (`isUnsecureMTLLogging`) and a folder for temporary files
// (`tempDir`) - and LoadAgentConfig, which fills it from a key = value file that must belong
// to root:root with exactly the mode 0644, so that nobody else can switch the protocol
// logging on:
//
//   LoadAgentConfig(SAgentConfig::instance(), "/etc/kavorzfsagent.conf");
//   if (SAgentConfig::instance().IsUnsecureMtlLogging()) { ... }
//
// The file has the form of the option library's configuration files; only the two keys are
// allowed. The agents' start-up does not load it: the record keeps false and "" for the run.
//
// Thread-safety: the record is read without a lock; it is loaded, if at all, before the
// command loop starts.
#pragma once

#include <string>

#include "agents/framework/agent_profile.h"

namespace KAVOR_AGENT_NAMESPACE {
namespace KAVOR_AGENT_MTL_NAMESPACE {

struct SAgentConfig {
    bool isUnsecureMTLLogging = false;
    std::string tempDir;

    // The process-wide record, created on first use.
    static SAgentConfig& instance();

    bool IsUnsecureMtlLogging() const { return isUnsecureMTLLogging; }
    std::string GetTempDir() const { return tempDir; }
};

// Fills `config` from the file at `path`. A missing file is logged ("Config file not exists on
// path [<path>].") and changes nothing. Any other failure - not a regular file ("Target path
// is not a regular file."), a status that cannot be read, an owner, group or mode other than
// root, root and 0100644 ("Wrong file owner user [%1].", "Wrong file owner group [%1].",
// "Wrong file permissions [<octal mode>]." under "Zfs Agent Config: Failed to validate file
// permissions for [<path>]."), a malformed file or an unknown key - is logged as the warning
// "Failed to load Zfs Agent Config from file [<path>]." with the error and leaves the record
// as it was. Never throws a std::exception.
void LoadAgentConfig(SAgentConfig& config, const std::string& path);

}  // namespace KAVOR_AGENT_MTL_NAMESPACE
}  // namespace KAVOR_AGENT_NAMESPACE
