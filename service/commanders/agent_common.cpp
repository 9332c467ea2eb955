#include "service/commanders/agent_common.h"

#include <exception>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/streams/line_io.h"
#include "CommonLib/streams/xml_attributes.h"
#include "CommonLib/streams/xml_document.h"
#include "CommonLib/streams/xml_tree.h"
#include "CommonLib/text/number_text.h"
#include "mtl/mtl_feature_set.h"
#include "service/commanders/agent_line.h"
#include "service/commanders/command_trace.h"
#include "service/config/service_config.h"
#include "service/tpx_section.h"

namespace commanders {
namespace {

// The reply's result element: "result" exactly "true" or "false", "exception" required in every
// reply. Other attributes are not looked at.
struct reply_result_t {
    bool succeeded = false;
    std::string exception;
};

reply_result_t parse_result_line(const std::string& line) {
    const CXmlDocument document(line);
    const xmlpp::CXmlNode element = xmlpp::GetChild(document.GetNode(), "MTLCommandResult");
    std::string result;
    // Strict on purpose: a lenient reading would take any text for success.
    if (!xmlpp::TryGetAttribute(element, "result", result) || (result != "true" && result != "false")) {
        throw exc::runtime_exc_t("Value of the XML attribute '%1' is not defined.", "result");
    }
    reply_result_t reply;
    reply.succeeded = result == "true";
    reply.exception = xmlpp::GetAttribute(element, "exception");
    return reply;
}

// The line as the log shows it: without its line end.
std::string loggable(const std::string& line) {
    return !line.empty() && line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
}

// How long a broken exchange looks for the agent's end: its pipes close a moment before the
// kernel lets it be collected.
const std::chrono::milliseconds kEndWait(500);

}  // namespace

const std::string CAgentCommon::kFixedArgumentsLine = "<MTLCommandArgs></MTLCommandArgs>\n";

CAgentCommon::CAgentCommon(const std::string& executablePath, const std::string& logFileName,
                           const std::string& agentName, const std::string& commandClass,
                           const agent_timing_t& timing)
    : agentName_(agentName),
      commandClass_(commandClass),
      timing_(timing),
      watchdog_([this] { EndUnansweringAgent(); }) {
    const std::vector<std::string> arguments = BuildAgentArguments(CServiceConfig::Instance(), logFileName);
    process_ = boost::make_shared<util::CAgentProcess>(executablePath, arguments, timing_.exit_wait);
    lastPing_ = now();
    service::tpx_section().message("%1 agent started: %2", agentName_, process_->GetPid());
}

CAgentCommon::~CAgentCommon() = default;

std::vector<std::string> CAgentCommon::BuildAgentArguments(const CServiceConfig& config,
                                                           const std::string& logFileName) {
    std::vector<std::string> arguments{
        "--log",
        config.GetBaseLogPath() + "/" + logFileName,
        "--logMaxSize",
        util::to_string(config.GetMaxLogSize()),
        "--logMaxAgesNum",
        util::to_string(config.GetMaxLogCount()),
        "--cryptoProviderDir",
        config.GetCryptoProviderDir(),
        "--cryptoProviderConfig",
        config.GetCryptoProviderConfig(),
    };
    if (config.GetFipsModeEnabled()) {
        arguments.push_back("--fipsMode");
    }
    return arguments;
}

std::string CAgentCommon::CommandElementLine(const std::string& commandClass, const std::string& method) {
    return "<MTLCommand class=\"" + commandClass + "\" method=\"" + method + "\"></MTLCommand>\n";
}

std::string CAgentCommon::ArgumentsLine(const mtl::CMTLCommandArgs& args) {
    return args.ToXml(*mtl::CMtlFeatureSet::CreateLocal()) + "\n";
}

std::chrono::steady_clock::time_point CAgentCommon::now() const {
    return timing_.clock ? timing_.clock() : std::chrono::steady_clock::now();
}

mtl::CMTLCommandArgs::ptr_t CAgentCommon::ExecuteCommand(const std::vector<std::string>& lines) {
    if (out_of_step_) {
        const std::string end = process_->EndedHow(std::chrono::milliseconds(0));
        if (!end.empty()) {
            throw exc::runtime_exc_t("Agent %1 (PID %2) has ended (%3); the command was not sent", agentName_,
                                     process_->GetPid(), end);
        }
        throw exc::runtime_exc_t(
            "Agent %1 (PID %2) is out of step with the line protocol after an earlier failure; the command "
            "was "
            "not sent",
            agentName_, process_->GetPid());
    }
    PingIfDue();
    return Exchange(lines);
}

void CAgentCommon::PingIfDue() {
    const auto at = now();
    if (at - lastPing_ < timing_.ping_interval) {
        return;
    }
    // Only "Ping" re-arms the agent's idle timer; without it a long operation would lose its
    // agent midway.
    Exchange({CommandElementLine(commandClass_, "Ping"), kFixedArgumentsLine});
    lastPing_ = now();
}

mtl::CMTLCommandArgs::ptr_t CAgentCommon::Exchange(const std::vector<std::string>& lines) {
    const auto late = [this] {
        return format_message("Agent %1 (PID %2) has not answered within %3 ms; it has been ended",
                              agentName_, util::to_string(process_->GetPid()),
                              util::to_string(timing_.reply_timeout.count()));
    };
    watchdog_.arm(timing_.reply_timeout);
    mtl::CMTLCommandArgs::ptr_t result;
    try {
        result = WriteAndRead(lines);
    } catch (const std::exception& e) {
        if (watchdog_.disarm()) {
            exc::rethrow_with_message(late(), e);
        }
        // A broken exchange may be an agent that ended (killed, crashed): the pipe's own text says
        // only that it broke, so the agent's end is named, as its start names it.
        if (out_of_step_) {
            const std::string end = process_->EndedHow(kEndWait);
            if (!end.empty()) {
                const std::string ended =
                    format_message("Agent %1 (PID %2) ended during the command (%3)", agentName_,
                                   util::to_string(process_->GetPid()), end);
                service::tpx_section().error(ended);
                exc::rethrow_with_message(ended, e);
            }
        }
        throw;
    }
    if (watchdog_.disarm()) {
        // The agent has been ended meanwhile: whatever came, no later command can be answered.
        out_of_step_ = true;
        throw exc::runtime_exc_t(late());
    }
    return result;
}

void CAgentCommon::EndUnansweringAgent() {
    service::tpx_section().error("Agent %1 (PID %2) has not answered within %3 ms: ending it", agentName_,
                                 util::to_string(process_->GetPid()),
                                 util::to_string(timing_.reply_timeout.count()));
    service::tpx_section().message("Killing Agent.");
    // Only the child-process object is touched from this thread: its end (SIGTERM, then SIGKILL)
    // collects the agent, which interrupts the read the exchange waits in.
    process_->ReleaseChild();
}

mtl::CMTLCommandArgs::ptr_t CAgentCommon::WriteAndRead(const std::vector<std::string>& lines) {
    logging::log_section_t& log = service::tpx_section();
    logging::trace_t trace(log, "Execute agent commands");
    io::io_dev_t& dev = *process_->GetIoDev();
    // Until the reply has been read up to the next prompt, a failure leaves the pipe holding
    // what the next command would take for its own reply.
    out_of_step_ = true;
    log.message("Write %1 lines to agent %2 stdin", lines.size(), process_->GetPid());
    for (const std::string& line : lines) {
        io::write_block(dev, line.data(), line.size());
        log.message("[send] %1", loggable(line));
    }
    log.message("Parse output from agent: pid=%1", process_->GetPid());
    mtl::CMTLCommandArgs::ptr_t result = ReadCommandResult();
    trace.ok();
    return result;
}

mtl::CMTLCommandArgs::ptr_t CAgentCommon::ReadCommandResult() {
    logging::log_section_t& log = service::tpx_section();
    io::io_dev_t& dev = *process_->GetIoDev();
    mtl::CMTLCommandArgs::ptr_t args = mtl::CMTLCommandArgs::Create();
    bool ended = false;

    std::string command;
    if (!detail::read_agent_line(dev, command, ended)) {
        throw exc::runtime_exc_t("Couldn't read agent command from pipe");
    }
    log.message("[recv] %1", command);
    std::string result_line;
    if (!detail::read_agent_line(dev, result_line, ended)) {
        throw exc::runtime_exc_t("Couldn't read agent command result from pipe");
    }
    log.message("[recv] %1", result_line);
    if (command != "Invoke") {
        throw exc::runtime_exc_t("Unexpected command: %1", command);
    }
    const reply_result_t reply = parse_result_line(result_line);
    if (!reply.succeeded) {
        process_->WaitForPrompt();
        out_of_step_ = false;
        throw exc::runtime_exc_t("Command failed due to: %1", reply.exception);
    }
    std::string out_line;
    if (!detail::read_agent_line(dev, out_line, ended)) {
        throw exc::runtime_exc_t("Couldn't read command arguments from pipe");
    }
    log.message("[recv] %1", out_line);
    // Drained before the arguments are parsed: a malformed arguments line still leaves the
    // exchange in step.
    process_->WaitForPrompt();
    out_of_step_ = false;
    args->ParseXml(*mtl::CMtlFeatureSet::CreateLocal(), out_line);
    return args;
}

void CAgentCommon::Exit() {
    detail::run_traced("", "Failed to send exit", [&] {
        ExecuteCommand({CommandElementLine(commandClass_, "Exit"), kFixedArgumentsLine});
    });
}

void CAgentCommon::ShutdownAgent(const std::string& agentLabel) {
    logging::log_section_t& log = service::tpx_section();
    logging::trace_t trace(log, "Shutting down " + agentLabel + " agent");
    if (IsOutOfStep()) {
        // "Exit" would be read against the remains of an older reply and the agent would never
        // see it: end the process at once instead of waiting for an end that cannot come.
        log.warning("The exchange with agent %1 is out of step: ending it without Exit", process_->GetPid());
        process_->Kill();
        process_->Shutdown();
        trace.ok();
        return;
    }
    log.message("Send exit command");
    Exit();
    // "Shutdown <pid> ZFS agent", "Shutdown <pid> NFS agent".
    log.message("Shutdown %1 %2 agent", process_->GetPid(), agentLabel);
    process_->Shutdown();
    trace.ok();
}

}  // namespace commanders
