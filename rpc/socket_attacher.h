// kavorrpc::CSocketAttacher: the server side's reconnector of a kRPC connection's reconnectable
// channel (network/io_dev_reconnector.h). It makes no connection: when the channel breaks, its
// engine waits in Reconnect until the client's re-attach request brings a new socket for the
// connection id, which the server's client processor hands over with Attach. The attacher then
// acknowledges to the client that the channel took the socket:
//
//   auto attachers = boost::make_shared<kavorrpc::CAttachersMap>();
//   auto attacher = attachers->Create(connection_id, context);     // when the channel is made
//   ...                                                            // a re-attach request:
//   if (auto waiting = attachers->Get(connection_id)) waiting->Attach(socket_device);
//
// Reconnect waits up to the options' single attempt interval, in steps of at most 1000 ms, each
// after a check of the reconnect state; running out ("Timeout reached.") or a failed state get
// the message line "No connection was accepted during timeout interval." and trace event 1, so
// the engine tries again until its overall time-out. A socket attached twice before it was taken
// replaces the first, which is dropped. Abort (the channel is cut) ends a waiting Reconnect at
// once and refuses every later one and every later socket with "Connection was forcibly
// closed.". Log lines go to "net".
//
// kavorrpc::CAttachersMap: the server's attachers by connection id. It only observes them (the
// server's reconnectable channel holds the one strong reference); an entry whose attacher has
// gone is removed by the next lookup of its id ("Socket attacher for connection [<id>] was
// destroyed.") or by Purge.
//
// Threads: Attach runs on a client processor's thread while Reconnect runs on the channel's
// sender stage; the attacher's mutex guards the attached socket (the event is set and reset
// under it), the wait holds no lock. The map's mutex serialises its operations.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <mutex>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "CommonLib/streams/io_dev.h"
#include "CommonLib/text/guid.h"
#include "CommonLib/threads/posix_manual_reset_event.h"
#include "network/io_dev_reconnector.h"
#include "network/network_reconnect_ctx.h"

namespace kavorrpc {

class CSocketAttacher : public io::io_dev_reconnector_t {
public:
    static constexpr uint32_t kWaitStepMs = 1000;

    explicit CSocketAttacher(boost::shared_ptr<io::CNetworkReconnectCtx> context);

    // Offers a re-attached socket. A failed reconnect state refuses it: the warning "Unable to
    // attach socket." with the error, and a negative acknowledge with its text on the socket.
    // Otherwise the socket waits for Reconnect ("Another socket has already been attached and will
    // be reset." when one was waiting already).
    void Attach(const boost::shared_ptr<io::io_dev_t>& socket);
    // The attached socket, once one came within the attempt interval (an interval above 32 bits
    // raises the cast error as it is), after a positive acknowledge on it; a failure of that
    // acknowledge or of the state check before it is first answered with a negative acknowledge
    // and passes unchanged.
    boost::shared_ptr<io::io_dev_t> Reconnect() override;
    // Trace event 1.
    bool IsRecoverable(const std::exception& e) override;
    // See the file comment; the socket attached and not taken is dropped.
    void Abort() override;
    // The wait of Reconnect without its errors: true once a socket is attached, false when `ms`
    // are used up (at once for 0); the reconnect state's failure passes.
    bool WaitAttached(uint32_t ms);

private:
    const boost::shared_ptr<io::CNetworkReconnectCtx> context_;
    posix::posix_manual_reset_event_t attached_event_{false};
    std::mutex mutex_;
    boost::shared_ptr<io::io_dev_t> socket_;  // guarded by mutex_
    bool aborted_ = false;                    // guarded by mutex_
};

class CAttachersMap {
public:
    // A new attacher for the id; a live one for it already: exc::runtime_exc_t "Unable to create
    // attacher: already exists.".
    boost::shared_ptr<CSocketAttacher> Create(const guid::guid_t& connection_id,
                                              const boost::shared_ptr<io::CNetworkReconnectCtx>& context);
    // The live attacher of the id, or empty.
    boost::shared_ptr<CSocketAttacher> Get(const guid::guid_t& connection_id);
    // Removes the entries of attachers that have gone, without a line.
    void Purge();

private:
    // With mutex_ held: the live attacher, or empty (a gone one's entry is removed with the
    // warning).
    boost::shared_ptr<CSocketAttacher> Find(const guid::guid_t& connection_id);

    std::mutex mutex_;
    std::map<guid::guid_t, boost::weak_ptr<CSocketAttacher>> attachers_;  // guarded by mutex_
};

}  // namespace kavorrpc
