// kavorrpc::ISessionFactory: makes the session of an accepted connection. The transport's
// client processor reads the 16-byte session-type GUID a client sends first, asks
// IsSessionTypeSupported, runs its own preamble and calls CreateSession with the connection;
// the session's Run then serves the connection (krpc_session.h):
//
//   if (factory->IsSessionTypeSupported(type)) {
//       const auto session = factory->CreateSession(device, type, peer, false);
//       session->Run();
//   }
//
// A factory is shared by every client processor thread and must be safe for concurrent calls.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/io_dev.h"
#include "CommonLib/text/guid.h"
#include "rpc/krpc_session.h"

namespace kavorrpc {

class ISessionFactory {
public:
    using ptr_t = boost::shared_ptr<ISessionFactory>;

    virtual ~ISessionFactory();

    virtual bool IsSessionTypeSupported(const guid::guid_t& type) = 0;
    // Whether the transport wraps the connection in its throttled device.
    virtual bool IsThrottlingEnabled(const guid::guid_t& type) = 0;
    virtual bool IsLocalSessionTypeSupported(const guid::guid_t& type) = 0;
    // The session of a GUID that no path claims; empty when there is none.
    virtual IKRpcSession::ptr_t CreateDefaultSession() = 0;
    // Authenticates the connection and returns its session; a refusal is an exception (the
    // transport logs it and closes the connection).
    virtual IKRpcSession::ptr_t CreateSession(const boost::shared_ptr<io::io_dev_t>& connection,
                                              const guid::guid_t& type, const std::string& peer,
                                              bool flag) = 0;
    virtual IKRpcSession::ptr_t CreateLocalSession() = 0;
};

}  // namespace kavorrpc
