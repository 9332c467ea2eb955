// mtl::CMTLDispatcher: one command session on the service side. It reads commands from a
// message stream one after another, hands each to the command set registered for its class,
// answers with a command result and keeps the session's negotiated feature set. Commands of
// the reserved class "!" are answered by the dispatcher itself: "Handshake" negotiates the
// features, "FinishSession" ends the session.
//
//   auto dispatcher = boost::make_shared<mtl::CMTLDispatcher>(filter);
//   dispatcher->AddCommandSet(transport);
//   dispatcher->RunSession(stream);   // until "FinishSession", the application stop event or
//                                     // a stream failure (rethrown)
//
// Every reply is written with the feature set in force before its command, so the answer to
// "Handshake" (and to "FinishSession") still uses the old set; the new one applies from the
// next command on. Log lines go to the section "cli", except the warning about a
// "FinishSession" outside a session, which goes to the general section.
//
// Thread-safety: one thread runs the session; the only other thread that reaches the
// dispatcher is the one that signals the application stop event, and it only completes the
// session port, which locks itself. Held by boost::shared_ptr.
#pragma once

#include <functional>
#include <map>
#include <string>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/exc_filter.h"
#include "CommonLib/streams/mtl_stream.h"
#include "CommonLib/threads/completion_port.h"
#include "mtl/mtl_command.h"
#include "mtl/mtl_command_args.h"
#include "mtl/mtl_command_result.h"
#include "mtl/mtl_command_set.h"
#include "mtl/mtl_feature_set.h"

namespace mtl {

class CMTLDispatcher : private boost::noncopyable {
public:
    using ptr_t = boost::shared_ptr<CMTLDispatcher>;

    // The default feature set {0}, no command sets, no session port. `filter` (may be empty)
    // passes every exception text before it becomes a failed result.
    explicit CMTLDispatcher(boost::shared_ptr<exc::exc_filter_t> filter);
    // With a session port: completes it with exc::runtime_exc_t "MtlDispatcher destructor
    // called with active session.". Never throws.
    ~CMTLDispatcher();

    // Registers the set under its GetClassName, replacing a set of the same name.
    void AddCommandSet(const IMTLCommandSet::ptr_t& command_set);
    // The set of `class_name` (exact match); none: exc::runtime_exc_t "Agent: Failed to find
    // command set for class {<class_name>}.".
    IMTLCommandSet::ptr_t FindCommandSet(const std::string& class_name) const;

    // Execute of the set registered for the command's class.
    CMTLCommandArgs::ptr_t ExecuteCommand(const CMTLCommand::ptr_t& command);
    // "Handshake" or "FinishSession" of class "!"; any other method: exc::runtime_exc_t
    // "Protocol command '<method>' not supported.".
    CMTLCommandArgs::ptr_t ExecuteProtocolCommand(const CMTLCommand::ptr_t& command);
    // The command's result, succeeded or failed (a failure of the command itself is logged
    // and answered, never thrown). Unless the command is nolog, its dump, the line "Method
    // [<class>.<method>] completed. Elapsed time: [<time>]" and the result's dump are logged.
    CMTLCommandResult::ptr_t ProcessCommand(const CMTLCommand::ptr_t& command);
    // Reads one command, processes it and writes its result. A command that cannot be read
    // raises with the message line "Failed to read MTL command from the stream"; a write
    // failure propagates. A command whose frames the stream refused for the memory they would
    // take (utility::frame_refused_exc_t: the stream stays in step) is answered with that
    // failure, and the session goes on.
    void ReadAndProcess(const boost::shared_ptr<CMTLStream>& stream);
    // ReadAndProcess until the session port completes ("FinishSession" or the application stop
    // event; checked between commands). A failure is rethrown with the trace line "Error during
    // session dispatching".
    void RunSession(const boost::shared_ptr<CMTLStream>& stream);

    // The feature set in force now.
    CMtlFeatureSet::ptr_t get_features() const { return features_; }
    // Called once, on the reading thread, when the first command has been read whole (before it
    // is processed); the transport's session uses it to end the bounded start of its connection.
    void set_first_command_hook(std::function<void()> hook) { first_command_hook_ = std::move(hook); }
    // Around each command read whole: `begin` before it is processed, `end` once its result was
    // written (or its write failed). A `begin` that returns false (the session is stopping) leaves
    // the command unprocessed and unanswered and ends the session: "Session is stopping: the
    // command [<class>.<method>] is not run." on "cli".
    void set_call_hooks(std::function<bool()> begin, std::function<void()> end) {
        call_begin_ = std::move(begin);
        call_end_ = std::move(end);
    }

private:
    CMTLCommandArgs::ptr_t handshake(const CMTLCommand& command);
    CMTLCommandArgs::ptr_t finish_session();
    // The command's log dump as its command set shows it.
    std::string dump_of(const CMTLCommand& command) const;
    // A failed result from a filtered copy of `e`.
    CMTLCommandResult::ptr_t make_failed_result(const std::exception& e) const;

    CMtlFeatureSet::ptr_t features_;
    std::map<std::string, IMTLCommandSet::ptr_t> command_sets_;
    boost::shared_ptr<synch::completion_port_t> session_port_;
    boost::shared_ptr<exc::exc_filter_t> exception_filter_;
    std::function<void()> first_command_hook_;  // empty once called
    std::function<bool()> call_begin_;
    std::function<void()> call_end_;
};

}  // namespace mtl
