// commanders::CAgentCommon: the base of the ZFS and NFS commanders. It builds the agent's
// command line from the service configuration, owns the agent process and runs one command
// exchange of the agent line protocol at a time:
//
//   service -> agent   <MTLCommand class="zfs" method="CreateDataset"></MTLCommand>
//                      <MTLCommandArgs>...</MTLCommandArgs>
//   agent -> service   Invoke
//                      <MTLCommandResult result="true" exception=""/>
//                      <MTLCommandArgs>...</MTLCommandArgs>      (only when the result is true)
//                      >                                          (the next prompt)
//
// Three things beyond the bare exchange keep a long operation sound:
// - The agent ends by itself some minutes after its start or its last "Ping", whatever else it
//   receives. Before a command, once the ping interval (60 s) has passed since the start or the
//   last Ping, a "Ping" of the agent's own class goes out first.
// - A failure before the reply has been read up to the next prompt leaves the rest of that reply
//   in the pipe, where the next command would read it as its own. After such a failure the
//   exchange is out of step: every later command fails at once, writing nothing, and the
//   commanders end the agent without asking it.
// - An exchange has a time-out (agent_timing_t::reply_timeout): an agent that has not answered up
//   to its next prompt by then is ended (its child process released: SIGTERM, then SIGKILL), which
//   ends the read; the command fails and the exchange is out of step.
//
// Used by one thread at a time (the storage operation that owns the commander); no lock.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "mtl/mtl_command_args.h"
#include "service/commanders/agent_process.h"
#include "service/commanders/reply_watchdog.h"

class CServiceConfig;

namespace commanders {

// The times an agent exchange goes by; the defaults are the service's.
struct agent_timing_t {
    // A "Ping" precedes the next command once this much time has passed since the agent's start
    // or the last Ping.
    std::chrono::steady_clock::duration ping_interval = std::chrono::seconds(60);
    // How long the agent process is given to end by itself when it is shut down.
    util::CAgentProcess::SExitWait exit_wait;
    // How long one exchange may take, from the first line written to the next prompt read. A
    // sound agent ends by itself within its idle time-out (180 s) and termination grace (30 s)
    // of the last "Ping", which comes at most 60 s before any command; one that has not answered
    // by then hangs (stopped, or stuck) and is ended.
    std::chrono::milliseconds reply_timeout = std::chrono::seconds(300);
    // The clock of the ping interval; empty: std::chrono::steady_clock.
    std::function<std::chrono::steady_clock::time_point()> clock;
};

class CAgentCommon {
public:
    // Builds the argument vector from CServiceConfig::Instance (BuildAgentArguments), starts the
    // agent (util::CAgentProcess, which consumes its first prompt) and logs "<agentName> agent
    // started: <pid>". `commandClass` is the agent's class ("zfs", "nfs"), for its "Ping".
    // Start failures pass unchanged (util::CAgentProcess).
    CAgentCommon(const std::string& executablePath, const std::string& logFileName,
                 const std::string& agentName, const std::string& commandClass,
                 const agent_timing_t& timing = agent_timing_t());
    // Drops the agent process; its own end follows when this was the last reference.
    virtual ~CAgentCommon();
    CAgentCommon(const CAgentCommon&) = delete;
    CAgentCommon& operator=(const CAgentCommon&) = delete;

    // One exchange: writes the lines (each ending in "\n") to the agent, reads the reply and
    // reads on up to the next prompt; returns the out-arguments of a successful reply. Failures
    // (exc::runtime_exc_t unless said): "Couldn't read agent command from pipe", "Couldn't read
    // agent command result from pipe", "Unexpected command: <line>", the result element's XML
    // texts, "Command failed due to: <agent's exception>", "Couldn't read command arguments from
    // pipe", the argument document's texts, the pipe's write errors, and for an exchange out of
    // step "Agent <name> (PID <pid>) is out of step with the line protocol after an earlier
    // failure; the command was not sent", or "Agent <name> (PID <pid>) has ended (<exit code n |
    // signal n>); the command was not sent" once the agent has ended. A broken exchange whose
    // agent ended (killed, crashed; looked for up to 500 ms) gets the message line "Agent <name>
    // (PID <pid>) ended during the command (<exit code n | signal n>)", also logged as an error.
    // An exchange that outlasts the reply time-out fails
    // with the message line "Agent <name> (PID <pid>) has not answered within <n> ms; it has been
    // ended" over the failure of its read (or alone when the reply came just too late), after the
    // error line "Agent <name> (PID <pid>) has not answered within <n> ms: ending it".
    mtl::CMTLCommandArgs::ptr_t ExecuteCommand(const std::vector<std::string>& lines);

    const boost::shared_ptr<util::CAgentProcess>& GetProcess() const { return process_; }
    // An earlier exchange failed before its reply had been read to the end.
    bool IsOutOfStep() const { return out_of_step_; }

    // Sends "Exit" of the agent's class; a failure gets the context line "Failed to send exit".
    void Exit();

    // "--log" <base log path>/<log file name>, "--logMaxSize" <n>, "--logMaxAgesNum" <n>,
    // "--cryptoProviderDir" <dir>, "--cryptoProviderConfig" <file>, and "--fipsMode" when FIPS
    // mode is on: 10 or 11 elements, empty values passed as empty elements.
    static std::vector<std::string> BuildAgentArguments(const CServiceConfig& config,
                                                        const std::string& logFileName);
    // `<MTLCommand class="<class>" method="<method>"></MTLCommand>` and "\n".
    static std::string CommandElementLine(const std::string& commandClass, const std::string& method);
    // The arguments line of commands sent without arguments: "<MTLCommandArgs></MTLCommandArgs>\n".
    static const std::string kFixedArgumentsLine;
    // The arguments line of `args` under the local feature set, and "\n".
    static std::string ArgumentsLine(const mtl::CMTLCommandArgs& args);

protected:
    // Sends "Exit" and ends the agent process (waiting for its own end first, then SIGTERM); an
    // exchange out of step cannot carry "Exit", so the agent is then ended at once. All within
    // the trace "Shutting down <agentLabel> agent" on "tpx" (`agentLabel` "ZFS", "NFS").
    void ShutdownAgent(const std::string& agentLabel);

private:
    std::chrono::steady_clock::time_point now() const;
    void PingIfDue();
    mtl::CMTLCommandArgs::ptr_t Exchange(const std::vector<std::string>& lines);
    mtl::CMTLCommandArgs::ptr_t WriteAndRead(const std::vector<std::string>& lines);
    void EndUnansweringAgent();
    mtl::CMTLCommandArgs::ptr_t ReadCommandResult();

    boost::shared_ptr<util::CAgentProcess> process_;
    const std::string agentName_;
    const std::string commandClass_;
    const agent_timing_t timing_;
    std::chrono::steady_clock::time_point lastPing_;
    bool out_of_step_ = false;
    // Declared after the process: destroyed first, so no expiry runs on a process that is gone.
    detail::reply_watchdog_t watchdog_;
};

}  // namespace commanders
