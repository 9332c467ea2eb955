/*
 * Binds one authenticated connection to a dispatcher of its own and lets another thread stop it in
 * an orderly way. Run puts a frame stream over the device, installs the hooks and stays in the
 * dispatcher's loop. The hooks record under the mutex whether a command is in progress, and
 * FinishCurrentCall waits on that record. For a clean stop FinishCurrentCall comes first and Stop
 * second, since Stop closes the device at once.
 */
#include "mtl/server/mtl_session.h"

#include <boost/make_shared.hpp>

#include "CommonLib/errors/exc_filter.h"
#include "CommonLib/logging/dict_log_filter.h"
#include "CommonLib/streams/close_dev.h"
#include "mtl/utility/mtl_to_binary_adapter_stream.h"
#include "rpc/session_start.h"

namespace mtl {
namespace server {

CMtlSession::CMtlSession(const std::vector<IMTLCommandSet::ptr_t>& command_sets,
                         boost::shared_ptr<io::io_dev_t> connection,
                         boost::shared_ptr<utility::frame_budget_t> frame_budget, std::string peer)
    : connection_(std::move(connection)), frame_budget_(std::move(frame_budget)), peer_(std::move(peer)) {
    // The filter chain is built from the inside out: the dictionary feeds the message filter,
    // which the exception filter applies to failures before they are answered.
    auto dictionary = boost::make_shared<alglib::filter::dict_log_filter_t>();
    auto messages = boost::make_shared<exc::exc_msg_filter_t>(dictionary);
    dispatcher_ = boost::make_shared<CMTLDispatcher>(boost::make_shared<exc::exc_filter_t>(messages));
    for (const IMTLCommandSet::ptr_t& command_set : command_sets) {
        dispatcher_->AddCommandSet(command_set);
    }
    // The connection's bounded start lasts until the first command has been read, not only
    // until the session runs: a client that authenticates and then sends nothing is closed too.
    kavorrpc::defer_session_start();
}

CMtlSession::~CMtlSession() = default;

void CMtlSession::Run() {
    auto stream = boost::make_shared<utility::CMtlToBinaryAdapterStream>(connection_, frame_budget_, peer_);
    dispatcher_->set_first_command_hook(&kavorrpc::session_started);
    // The hooks hold a bare `this`, which is sound because the session owns the dispatcher. They
    // have to be set before RunSession, which does not return until the session is over.
    dispatcher_->set_call_hooks([this] { return BeginCall(); }, [this] { EndCall(); });
    dispatcher_->RunSession(stream);
}

void CMtlSession::Stop() {
    // close_dev gets a local copy of the pointer, so connection_ stays as the constructor set it
    // while Run may be using the device on its own thread.
    boost::shared_ptr<io::io_dev_t> copy = connection_;
    io::close_dev(copy);
}

void CMtlSession::FinishCurrentCall(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Set before the wait and under the same lock, so no new command can begin once the wait has
    // started. The flag is not cleared again. The wait does not tell whether the call ended or the
    // deadline passed.
    stopping_ = true;
    callEnded_.wait_until(lock, deadline, [this] { return !inCall_; });
}

// Testing stopping_ and setting inCall_ under one lock leaves two outcomes: either the command is
// registered first and FinishCurrentCall waits for it, or the stop comes first and the command is
// turned away.
bool CMtlSession::BeginCall() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
        return false;
    }
    inCall_ = true;
    return true;
}

void CMtlSession::EndCall() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        inCall_ = false;
    }
    // Notified after the lock is released, so the woken thread does not run straight into a held
    // mutex.
    callEnded_.notify_all();
}

}  // namespace server
}  // namespace mtl
