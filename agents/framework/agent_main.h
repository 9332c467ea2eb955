// The start-up of an agent program: `main` of kavorzfsagent and kavornfsagent. It parses the
// command line, sets up the log, core dumps and signals, enters FIPS mode when asked, makes the
// termination port, the idle timer, the agent object and the program's dispatcher, runs the
// command loop on standard input and output, waits for the application stop event and ends
// with the exit code:
//
//   int main(int argc, char** argv) {
//       zfssupport::zfsmtl::agent_startup_t startup;
//       startup.prepare = [] { return std::make_shared<CZfsLibInstanceHandlerHolder>(); };
//       startup.create_dispatcher = [](const std::shared_ptr<zfssupport::zfsmtl::CZfsAgent>& agent) {
//           return std::make_shared<CZfsMtlCommandsDispatcher>(agent);
//       };
//       return zfssupport::zfsmtl::agent_main(argc, argv, startup);
//   }
//
// Exit codes: 0 after "Shutdown" or "Exit" and a teardown that finished; 1 after --help or
// --version, and for every failure that reaches `main` (an option error before any log is
// written, a start-up failure, a malformed command line, a broken pipe, the idle time-out while
// a command was awaited), whose text then goes to standard error. A teardown that takes longer
// than 30 s after the stop event ends the process through std::terminate.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/program_options/variables_map.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/threads/completion_port.h"
#include "agents/framework/agent_profile.h"
#include "agents/framework/base_mtl_commands_dispatcher.h"
#include "agents/framework/profile_agent.h"

namespace KAVOR_AGENT_NAMESPACE {
namespace KAVOR_AGENT_MTL_NAMESPACE {

// What a program adds to the shared start-up.
struct agent_startup_t {
    // The program's own start-up step (the ZFS agent loads libzfs), run after FIPS mode and
    // before the objects of the run; what it returns is held until the run ends. May be empty.
    std::function<std::shared_ptr<void>()> prepare;
    // The program's dispatcher over its agent object.
    std::function<std::shared_ptr<interaction::CBaseMtlCommandsDispatcher>(
        const std::shared_ptr<KAVOR_AGENT_CLASS>& agent)>
        create_dispatcher;
};

// The body of `main`: arms the forced-termination guard (30 s after the application stop
// event), runs RunAgent and returns its value; a std::exception is written to standard error
// with a line end (after the guard is gone) and gives 1.
int agent_main(int argc, char** argv, const agent_startup_t& startup);

// The run: 1 after printing the option table (--help) or the version (--version), 0 after a
// normal end. Failures propagate: the option library's for the command line, the start-up's
// and the command loop's.
int RunAgent(int argc, char** argv, const agent_startup_t& startup);

// Sets up the process log on the value of "log" (double quotes at both ends removed) with size
// rotation, then its limits from "logMaxSize" and "logMaxAgesNum".
void InitAgentLogging(const boost::program_options::variables_map& options);

// Returns once the application stop event is signalled, woken by the completion of `port`.
// A failure is logged as "Failed to wait on application shutdown."; never throws.
void WaitForAppShutdown(const boost::shared_ptr<synch::completion_port_t>& port);

}  // namespace KAVOR_AGENT_MTL_NAMESPACE
}  // namespace KAVOR_AGENT_NAMESPACE
