// The agent's command loop on its standard input and output - its side of the agent line
// protocol. The loop writes "PID: <pid>" once, then ">" whenever it is ready; it reads the
// command line and the argument line, hands the command to the dispatcher and answers with
// "Invoke", the result line and, for a succeeded result, the output-argument line:
//
//   RunStdIoInteraction(dispatcher, agent, termination_port);   // once per process
//
// The loop ends normally when the termination port has completed at the start of a pass or
// right after a command was read (that command is neither executed nor answered); "Shutdown"
// and "Exit" complete it while they are dispatched. Every failure - a line that is no command
// document, a broken pipe, the idle time-out while a read waits - is logged
// ("StdIoInteraction: pipe error." as a warning for errno 32 and 104, "StdIoInteraction:
// terminated with errno [<n>]." for other system errors, "StdIoInteraction: terminated."
// otherwise) and rethrown. Documents use the local feature set {0, 1, 10} without a
// handshake. Runs on the calling thread (the agent's main thread).
#pragma once

#include <memory>

#include <boost/shared_ptr.hpp>

#include "CommonLib/threads/completion_port.h"
#include "agents/framework/agent_profile.h"
#include "agents/framework/base_agent.h"
#include "agents/framework/base_mtl_commands_dispatcher.h"
#include "agents/framework/mtl_pipe_stream.h"

namespace KAVOR_AGENT_NAMESPACE {
namespace KAVOR_AGENT_MTL_NAMESPACE {
namespace interaction {

class CStdIoInteraction {
public:
    // Switches the C standard streams to unbuffered mode, takes over descriptors 0 and 1 and
    // writes "PID: <pid>". A failure is rethrown with the trace line "Failed to create
    // StdIoInteraction.".
    CStdIoInteraction(std::shared_ptr<CBaseMtlCommandsDispatcher> dispatcher,
                      std::shared_ptr<CBaseAgent> agent,
                      boost::shared_ptr<synch::completion_port_t> termination_port);
    // Releases the dispatcher, the port, the stream (which stops the reader; the standard
    // descriptors close with it) and the agent, in that order.
    ~CStdIoInteraction();
    CStdIoInteraction(const CStdIoInteraction&) = delete;
    CStdIoInteraction& operator=(const CStdIoInteraction&) = delete;

    // The loop (file comment). A dispatcher that gives no result counts as a failed command.
    // Without a dispatcher: "StdIoInteraction: MTL command dispatcher is not assigned.".
    void Run();
    bool IsStopped() const;

private:
    void run_loop();

    std::shared_ptr<CBaseAgent> agent_;
    boost::shared_ptr<CMTLPipeStream> stream_;
    boost::shared_ptr<synch::completion_port_t> port_;
    std::shared_ptr<CBaseMtlCommandsDispatcher> dispatcher_;
};

// Runs the loop once per process: logs "Starting StdIoInteraction", builds the loop, runs and
// destroys it. A second call fails with "StdIoInteraction has already been run.", also after a
// first call that failed. Failures of the loop propagate.
void RunStdIoInteraction(std::shared_ptr<CBaseMtlCommandsDispatcher> dispatcher,
                         std::shared_ptr<CBaseAgent> agent,
                         boost::shared_ptr<synch::completion_port_t> termination_port);

}  // namespace interaction
}  // namespace KAVOR_AGENT_MTL_NAMESPACE
}  // namespace KAVOR_AGENT_NAMESPACE
