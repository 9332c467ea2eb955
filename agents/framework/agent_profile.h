// The items in which the two agent programs differ. The framework's sources are compiled once
// per agent, with KAVOR_AGENT_ZFS or KAVOR_AGENT_NFS defined (kavor_add_agent_framework in
// CMakeLists.txt does it); every class of the framework then lives in that agent's namespaces:
//
//   KAVOR_AGENT_NAMESPACE           zfssupport          nfssupport
//   KAVOR_AGENT_MTL_NAMESPACE       zfssupport::zfsmtl  nfssupport::nfsmtl
//   (its "interaction" namespace holds the command loop and the base dispatcher)
//
//   namespace KAVOR_AGENT_NAMESPACE::KAVOR_AGENT_MTL_NAMESPACE {
//   class CBaseAgent { ... };
//   }
//   logging::log_section_t& log = framework_log();   // "zfsmtlagent"
//
// KAVOR_AGENT_CLASS names the agent object of the program (CZfsAgent, CNfsAgent).
#pragma once

#if defined(KAVOR_AGENT_ZFS)

#define KAVOR_AGENT_NAMESPACE zfssupport
#define KAVOR_AGENT_MTL_NAMESPACE zfsmtl
#define KAVOR_AGENT_CLASS CZfsAgent

namespace zfssupport {
struct agent_profile_t {
    static constexpr const char* kProgramSection = "zfsagent";
    static constexpr const char* kFrameworkSection = "zfsmtlagent";
    static constexpr const char* kLibrarySection = "zfslib";
    static constexpr const char* kDefaultLogFileName = "kavorzfs.log";
    static constexpr const char* kDefaultConfigPath = "/etc/kavorzfsagent.conf";
    static constexpr const char* kTitle = "Kavor ZFS agent";
    static constexpr const char* kConfigDescription = "Zfs Agent Config";
    static constexpr const char* kDefaultTempDir = "/tmp/kavorzfsagent";
    static constexpr const char* kShutdownFailure = "Failed to shutdown zfs agent.";
    static constexpr const char* kCommandClass = "zfs";
    static constexpr const char* kAgentName = "ZfsAgent";
    // A command the agent does not serve; "%1" is the class or the method.
    static constexpr const char* kUnsupportedClass = "Unsupported command class %1.";
    static constexpr const char* kUnsupportedMethod = "Unsupported command method %1.";
    // A failed command is logged as a warning.
    static constexpr bool kCommandFailureIsError = false;
};
}  // namespace zfssupport

#elif defined(KAVOR_AGENT_NFS)

#define KAVOR_AGENT_NAMESPACE nfssupport
#define KAVOR_AGENT_MTL_NAMESPACE nfsmtl
#define KAVOR_AGENT_CLASS CNfsAgent

namespace nfssupport {
struct agent_profile_t {
    static constexpr const char* kProgramSection = "nfsagent";
    static constexpr const char* kFrameworkSection = "nfsmtlagent";
    static constexpr const char* kLibrarySection = "nfsinteglib";
    static constexpr const char* kDefaultLogFileName = "kavornfs.log";
    static constexpr const char* kDefaultConfigPath = "/etc/kavornfsagent.conf";
    static constexpr const char* kTitle = "Kavor NFS agent";
    static constexpr const char* kConfigDescription = "Nfs Agent Config";
    static constexpr const char* kDefaultTempDir = "/tmp/kavornfsagent";
    static constexpr const char* kShutdownFailure = "Failed to shutdown nfs agent.";
    static constexpr const char* kCommandClass = "nfs";
    static constexpr const char* kAgentName = "NfsAgent";
    static constexpr const char* kUnsupportedClass = "Unsupported command class: [%1].";
    static constexpr const char* kUnsupportedMethod = "Unsupported command method: [%1].";
    // A failed command is logged as an error.
    static constexpr bool kCommandFailureIsError = true;
};
}  // namespace nfssupport

#else
#error "The agent framework is compiled for one agent: define KAVOR_AGENT_ZFS or KAVOR_AGENT_NFS."
#endif
