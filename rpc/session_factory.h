// kavorrpc::ISessionFactory: makes the session of an accepted connection. The transport's
// client processor reads the 16-byte session-type GUID a client sends first and offers it to
// the factory in three ways, in this order after its own forward and transport types:
//
//   if (factory->IsLocalSessionType(type)) {          // continues over a unix socket
//       session = factory->CreateLocalSession(local_device, type, connection_id_text);
//   } else if (factory->IsRawSocketSessionType(type)) {  // the transport's preamble, then:
//       session = factory->CreateRawSocketSession(device, type, peer, false);
//   } else {
//       session = factory->CreateStreamSession(stream, type);   // empty: not the factory's
//   }
//   if (session) session->Run();
//
// A factory is shared by every client processor thread and must be safe for concurrent calls.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/io_dev.h"
#include "CommonLib/text/guid.h"
#include "rpc/krpc_session.h"

namespace kavorrpc {

class CDataStream;

class ISessionFactory {
public:
    using ptr_t = boost::shared_ptr<ISessionFactory>;

    virtual ~ISessionFactory();

    virtual bool IsRawSocketSessionType(const guid::guid_t& type) = 0;
    // Whether the transport wraps the connection in its throttled device.
    virtual bool IsThrottledSessionType(const guid::guid_t& type) = 0;
    virtual bool IsLocalSessionType(const guid::guid_t& type) = 0;
    // The session over the connection's raw socket stream; empty when the type is not the
    // factory's (the stream, and with it the connection, is then released).
    virtual IKRpcSession::ptr_t CreateStreamSession(const boost::shared_ptr<CDataStream>& stream,
                                                    const guid::guid_t& type) = 0;
    // Authenticates the connection and returns its session; a refusal is an exception (the
    // transport logs it and closes the connection).
    virtual IKRpcSession::ptr_t CreateRawSocketSession(const boost::shared_ptr<io::io_dev_t>& device,
                                                       const guid::guid_t& type, const std::string& peer,
                                                       bool flag) = 0;
    // The session over the local (unix socket) connection named by the connection id.
    virtual IKRpcSession::ptr_t CreateLocalSession(const boost::shared_ptr<io::io_dev_t>& device,
                                                   const guid::guid_t& type,
                                                   const std::string& connection_id) = 0;
};

}  // namespace kavorrpc
