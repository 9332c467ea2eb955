// mtl::server::CMtlSession: one authenticated connection of the TLS command server, run by the
// kRPC transport. The session factory (mtl_session_factory.h) makes it with the TLS device and
// the command sets the client may use; Run serves commands over a frame stream until the
// client sends "FinishSession" (or the application stops), Stop closes the device so that a
// blocked Run fails promptly:
//
//   auto session = boost::make_shared<mtl::server::CMtlSession>(command_sets, tls);
//   session->Run();   // returns on "FinishSession"; a broken connection throws under
//                     // "Error during session dispatching"
//
// Each session has its own dispatcher and exception filter chain; only the command sets are
// shared. Run runs on the connection's thread; Stop and FinishCurrentCall may come from another
// one. Made on a kRPC client processor's thread, the session holds its connection's bounded start
// open until Run has read the first command (rpc/session_start.h).
//
// A stop (FinishCurrentCall, then Stop) lets the command in progress finish and write its answer
// before the device is closed; a command read whole after the stop began is not run (its client,
// left without an answer, repeats it). The mutex guards the call state.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/io_dev.h"
#include "mtl/mtl_command_set.h"
#include "mtl/mtl_dispatcher.h"
#include "mtl/utility/frame_budget.h"
#include "rpc/krpc_session.h"

namespace mtl {
namespace server {

class CMtlSession : public kavorrpc::IKRpcSession {
public:
    // Registers the command sets with a new dispatcher in order and keeps the device; the
    // session's frames take their memory and time from `frame_budget` when given
    // (mtl/utility/frame_budget.h); `peer` names the connection's peer in the line of a cut.
    CMtlSession(const std::vector<IMTLCommandSet::ptr_t>& command_sets,
                boost::shared_ptr<io::io_dev_t> connection,
                boost::shared_ptr<utility::frame_budget_t> frame_budget = {}, std::string peer = {});
    ~CMtlSession() override;

    void Run() override;
    // io::close_dev on a copy of the device ("IO device does not support close method. Type:
    // [{}]" for a device that cannot be closed).
    void Stop() override;
    // No command is run from now on; returns once the one in progress has written its answer (at
    // once between commands), or at `deadline`.
    void FinishCurrentCall(std::chrono::steady_clock::time_point deadline) override;

    const CMTLDispatcher::ptr_t& GetDispatcher() const { return dispatcher_; }

private:
    // The dispatcher's call hooks: false once the session is stopping.
    bool BeginCall();
    void EndCall();

    CMTLDispatcher::ptr_t dispatcher_;
    boost::shared_ptr<io::io_dev_t> connection_;
    std::mutex mutex_;
    std::condition_variable callEnded_;  // with mutex_
    bool inCall_ = false;                // guarded by mutex_
    bool stopping_ = false;              // guarded by mutex_
    const boost::shared_ptr<utility::frame_budget_t> frame_budget_;
    const std::string peer_;
};

}  // namespace server
}  // namespace mtl
