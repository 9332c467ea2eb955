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
// shared. Run runs on the connection's thread; Stop may come from another one. Made on a kRPC
// client processor's thread, the session holds its connection's bounded start open until Run
// has read the first command (rpc/session_start.h).
#pragma once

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
    // session's frames take their memory from `frame_budget` when given
    // (mtl/utility/frame_budget.h).
    CMtlSession(const std::vector<IMTLCommandSet::ptr_t>& command_sets,
                boost::shared_ptr<io::io_dev_t> connection,
                boost::shared_ptr<utility::frame_budget_t> frame_budget = {});
    ~CMtlSession() override;

    void Run() override;
    // io::close_dev on a copy of the device ("IO device does not support close method. Type:
    // [{}]" for a device that cannot be closed).
    void Stop() override;

    const CMTLDispatcher::ptr_t& GetDispatcher() const { return dispatcher_; }

private:
    CMTLDispatcher::ptr_t dispatcher_;
    boost::shared_ptr<io::io_dev_t> connection_;
    const boost::shared_ptr<utility::frame_budget_t> frame_budget_;
};

}  // namespace server
}  // namespace mtl
