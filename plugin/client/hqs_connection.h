// The interfaces through which a session client obtains authenticated links to the central
// backup server:
//
//   plug_common::IHqsConnectionFactory   makes one connected, authenticated link per call
//   plug_common::IHqsConnection          a link; each Connect hands out a new command stream
//
//   auto connection = factory->CreateConnection(parameters, reconnect, SessionType::System, 120000);
//   auto commands = connection->Connect();   // a CHqsStream over the link's TLS device
//
// All the streams of one connection share its device.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/mtl_stream.h"
#include "network/network_reconnect_ctx.h"
#include "plugin/config/hqs_server.h"

namespace plug_common {

class IHqsConnection {
public:
    // A new command stream over the connection's device.
    virtual boost::shared_ptr<mtl::CMTLStream> Connect() = 0;
    virtual ~IHqsConnection() = default;
};

class IHqsConnectionFactory {
public:
    // A connected and authenticated link with the parameters; `sessionType` is the client's
    // session kind (SessionType), `timeoutMs` bounds the authentication. Failures throw.
    virtual boost::shared_ptr<IHqsConnection> CreateConnection(
        const boost::shared_ptr<CHqsServer::Parameters>& parameters,
        const boost::shared_ptr<io::CNetworkReconnectCtx>& reconnect, uint32_t sessionType,
        int32_t timeoutMs) = 0;
    virtual ~IHqsConnectionFactory() = default;
};

}  // namespace plug_common
