/*
 * Runs one command session over a message stream. RunSession loops over ReadAndProcess until the
 * session port is completed; each round reads a command, lets ProcessCommand turn it into a result
 * and writes that result back. Commands of the reserved class go to the dispatcher's own handlers,
 * which replace the feature set or complete the port, and the rest go to the command set found by
 * class name. A command that fails becomes a failed result and the loop goes on, while a broken
 * read or write leaves the loop as an exception. Command sets and hooks have to be in place before
 * RunSession starts, because nothing here locks them.
 */
#include "mtl/mtl_dispatcher.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/exc_operations.h"
#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/log_setup.h"
#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/text/peer_text.h"
#include "CommonLib/threads/stop_evt.h"
#include "mtl/utility/frame_budget.h"

namespace mtl {
namespace {

const char kProtocolClass[] = "!";
const char kSupportedFeatures[] = "SupportedFeatures";

// Measured on the steady clock, so a change of the system time cannot make a duration negative.
std::chrono::nanoseconds elapsed_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace

CMTLDispatcher::CMTLDispatcher(boost::shared_ptr<exc::exc_filter_t> filter)
    : features_(CMtlFeatureSet::CreateDefault()), exception_filter_(std::move(filter)) {}

// A destructor that lets an exception out terminates the process, so a std::exception raised while
// completing the port is logged here and goes no further.
CMTLDispatcher::~CMTLDispatcher() {
    if (!session_port_) {
        return;
    }
    try {
        session_port_->set_exception(
            exc::runtime_exc_t("MtlDispatcher destructor called with active session."));
    } catch (const std::exception& e) {
        logging::cli_section().error_exception(e);
    }
}

void CMTLDispatcher::AddCommandSet(const IMTLCommandSet::ptr_t& command_set) {
    command_sets_[command_set->GetClassName()] = command_set;
}

IMTLCommandSet::ptr_t CMTLDispatcher::FindCommandSet(const std::string& class_name) const {
    const auto found = command_sets_.find(class_name);
    if (found == command_sets_.end()) {
        // The class name comes from the client, so it passes through peer_text before it enters a
        // message that is logged and sent back.
        throw exc::runtime_exc_t("Agent: Failed to find command set for class {" +
                                 util::peer_text(class_name) + "}.");
    }
    return found->second;
}

CMTLCommandArgs::ptr_t CMTLDispatcher::ExecuteCommand(const CMTLCommand::ptr_t& command) {
    return FindCommandSet(command->GetClass())->Execute(command);
}

// Throws for an unknown method like a command set would, so ProcessCommand answers both failures
// in the same way.
CMTLCommandArgs::ptr_t CMTLDispatcher::ExecuteProtocolCommand(const CMTLCommand::ptr_t& command) {
    const std::string method = command->GetMethod();
    if (method == "Handshake") {
        return handshake(*command);
    }
    if (method == "FinishSession") {
        return finish_session();
    }
    throw exc::runtime_exc_t("Protocol command '" + util::peer_text(method) + "' not supported.");
}

// Replaces features_ while the command is still being processed; ReadAndProcess keeps its own
// pointer to the earlier set and writes the reply with that. A null name list fails in Create,
// before features_ is touched, so the earlier agreement stays in force.
CMTLCommandArgs::ptr_t CMTLDispatcher::handshake(const CMTLCommand& command) {
    const CMtlFeatureSet::ptr_t remote =
        CMtlFeature::Create(command.GetArgs()->GetStringArray(kSupportedFeatures));
    // Always against the local set, never against an earlier agreement.
    features_ = CMtlFeatureSet::Intersect(*remote);
    // The reply names everything this side supports, not the agreement. With a peer that offers
    // only features 0 and 10, features_ becomes {0, 10} but the reply still lists the names of 0,
    // 1 and 10.
    const CMtlFeatureSet::ptr_t local = CMtlFeatureSet::CreateLocal();
    const CMTLCommandArgs::ptr_t out = CMTLCommandArgs::Create();
    out->SetStringArray(kSupportedFeatures, local->ToNames());
    if (logging::is_debug_log_enabled()) {
        logging::log_section_t& log = logging::cli_section();
        log.message("[MtlHandshake] Handshake successfully done (Active features: " + features_->ToString() +
                    ").");
        log.message("[MtlHandshake]   Local side features : " + local->ToString());
        log.message("[MtlHandshake]   Remote side features: " + remote->ToString());
    }
    return out;
}

// Completing the port does not cut the command short: the empty result is still written, and
// RunSession sees the completed port before its next read.
CMTLCommandArgs::ptr_t CMTLDispatcher::finish_session() {
    logging::cli_section().message("Received MTL FinishSession command.");
    // Back to the default set even without a session port, so nothing negotiated outlives this
    // command.
    features_ = CMtlFeatureSet::CreateDefault();
    if (session_port_) {
        session_port_->set_completed();
    } else {
        logging::general_section().warning(
            "[MtlFinishSession] Received FinishSession command without active session dispatching.");
    }
    return CMTLCommandArgs::Create();
}

// Builds the result from a copy of the exception. With a filter the copy is a filtered one, so the
// text in the reply can differ from the text the callers log from `e` itself.
CMTLCommandResult::ptr_t CMTLDispatcher::make_failed_result(const std::exception& e) const {
    const boost::shared_ptr<exc::exc_base_t> copy =
        exception_filter_ ? exc::clone_exception_filtered(*exception_filter_, e) : exc::clone_exception(e);
    return CMTLCommandResult::CreateFailed(*copy);
}

// Unlike FindCommandSet this does not throw for an unregistered class: the command is dumped in
// its general form, and the lookup error comes later from ExecuteCommand. Commands of the reserved
// class take the same way when no set is registered under that name.
std::string CMTLDispatcher::dump_of(const CMTLCommand& command) const {
    const auto found = command_sets_.find(command.GetClass());
    return found != command_sets_.end() ? found->second->DumpCommand(command) : command.ToString();
}

CMTLCommandResult::ptr_t CMTLDispatcher::ProcessCommand(const CMTLCommand::ptr_t& command) {
    // Taken before the dump is logged, so the reported time covers that logging as well as the
    // execution.
    const auto start = std::chrono::steady_clock::now();
    logging::log_section_t& log = logging::cli_section();
    try {
        const bool nolog = command->IsNoLog();
        if (!nolog) {
            // Logged before execution, so the log shows a command that later hangs. It stands
            // inside the try: a dump that throws gives a failed result and the command is not run.
            log.message(util::escaped_peer_lines(dump_of(*command)));
        }
        const CMTLCommandArgs::ptr_t out =
            command->GetClass() == kProtocolClass ? ExecuteProtocolCommand(command) : ExecuteCommand(command);
        CMTLCommandResult::ptr_t result = CMTLCommandResult::CreateSucceeded(out);
        if (!nolog) {
            log.message("Method [{}.{}] completed. Elapsed time: [{}]", util::peer_text(command->GetClass()),
                        util::peer_text(command->GetMethod()), elapsed_since(start));
            log.message(util::escaped_peer_lines(result->ToString()));
        }
        return result;
    } catch (const std::exception& e) {
        // Failures are logged for nolog commands too; the flag suppresses just the dumps and the
        // completion line.
        log.error(format_message("Failed to process {Invoke} command\nDuration: [{}]\nDetails:\n",
                                 elapsed_since(start)) +
                  util::escaped_peer_lines(e.what()));
        return make_failed_result(e);
    }
}

// One round of the session. For a handshake in a fresh session, the command is read and its reply
// written with {0}; if {1, 10} was agreed, the following call picks that up from features_ and
// reads with it.
void CMTLDispatcher::ReadAndProcess(const boost::shared_ptr<CMTLStream>& stream) {
    // The reply goes out with the set in force before the command, whatever it changes.
    const CMtlFeatureSet::ptr_t features = features_;
    const auto read_whole = [this] {
        if (first_command_hook_) {
            // The hook is moved out and the member cleared before the call, so it runs once even
            // if it throws.
            const std::function<void()> hook = std::move(first_command_hook_);
            first_command_hook_ = nullptr;
            hook();
        }
    };
    CMTLCommand::ptr_t command;
    try {
        command = CMTLCommand::Create(*features, *stream);
    } catch (const utility::frame_refused_exc_t& e) {
        // The stream skipped what did not fit and is in step: the client is told, the session
        // goes on.
        read_whole();
        logging::cli_section().error(std::string("Failed to read MTL command from the stream\nDetails:\n") +
                                     util::escaped_peer_lines(e.what()));
        make_failed_result(e)->Write(*features, *stream);
        return;
    } catch (const std::exception& e) {
        // After any other read failure the position in the stream is unknown, so no answer is
        // written and the exception ends the session.
        exc::rethrow_with_message("Failed to read MTL command from the stream", e);
    }
    read_whole();
    if (call_begin_ && !call_begin_()) {
        // Unanswered, the call is one its client repeats; run now, it could finish after the
        // connection has gone and its client would take it for failed.
        logging::cli_section().message("Session is stopping: the command [{}.{}] is not run.",
                                       util::peer_text(command->GetClass()),
                                       util::peer_text(command->GetMethod()));
        // Without this the loop in RunSession would go on to read another command.
        if (session_port_) {
            session_port_->set_completed();
        }
        return;
    }
    // Calls the end hook on every way out from here, including a Write that throws. It is created
    // after call_begin_ has agreed, so a rejected command gets no end call, and it is destroyed
    // after the Write below, so the call counts as running until its answer is out.
    struct call_end_t {
        const std::function<void()>& end;
        ~call_end_t() {
            if (end) {
                end();
            }
        }
    } call_end{call_end_};
    CMTLCommandResult::ptr_t result;
    // ProcessCommand already turns a command's failure into a result. This catch covers an
    // exception raised inside its own handler, for example while logging, so that the client still
    // gets an answer.
    try {
        result = ProcessCommand(command);
    } catch (const std::exception& e) {
        logging::cli_section().error(std::string("Failed to process {Invoke} command\nDetails:\n") +
                                     util::escaped_peer_lines(e.what()));
        result = make_failed_result(e);
    }
    result->Write(*features, *stream);
}

void CMTLDispatcher::RunSession(const boost::shared_ptr<CMTLStream>& stream) {
    const auto port = boost::make_shared<synch::completion_port_t>();
    synch::CStopEvt& stop = synch::GetAppStopEvt();
    // Subscribed before the first read, so a stop event signalled during the session completes the
    // port. The loop looks at the port between commands; a read that is already waiting is not
    // interrupted by it.
    stop.Subscribe(port);
    session_port_ = port;
    try {
        logging::cli_section().message("Session dispatching has started.");
        while (!port->is_completed()) {
            ReadAndProcess(stream);
        }
        logging::cli_section().message("Session dispatching has ended.");
    } catch (const std::exception& e) {
        // Both ways out unsubscribe the port, so the application-wide event does not go on
        // signalling a session that has ended. Here it happens before the rethrow, which does not
        // return.
        stop.Unsubscribe(port);
        exc::rethrow_with_trace("Error during session dispatching", e);
    }
    stop.Unsubscribe(port);
}

}  // namespace mtl
