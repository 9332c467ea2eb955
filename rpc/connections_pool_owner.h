// kavorrpc::IConnectionsPoolOwner: what the owner of a connections pool (io::io_dev_pool_t) may
// do with the connections that are pushed into it. A pool keeps its owner as an opaque pointer;
// a pool owned through this interface is made with MakeConnectionsPoolOwner, and the pushes find
// the interface again with ConnectionsPoolOwnerOf:
//
//   auto pool = boost::make_shared<io::io_dev_pool_t>(kavorrpc::MakeConnectionsPoolOwner(owner), 0);
//
// The pools of this system have no owner. An owner is called from the threads that push.
#pragma once

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/io_dev.h"

namespace io {
class io_dev_pool_t;
}  // namespace io

namespace kavorrpc {

class IConnectionsPoolOwner {
public:
    virtual ~IConnectionsPoolOwner();
    // The device to keep in the pool in place of the pushed one.
    virtual boost::shared_ptr<io::io_dev_t> WrapPooledDevice(
        const boost::shared_ptr<io::io_dev_t>& device) = 0;
    // Whether the push's acknowledge goes over the device as pushed (true) or over the one kept
    // in the pool (false), asked with the one kept.
    virtual bool AcknowledgeOnPushedDevice(const boost::shared_ptr<io::io_dev_t>& pooled) = 0;
};

// The opaque owner pointer of a pool owned by `owner` (empty for an empty one); it keeps `owner`.
boost::shared_ptr<void> MakeConnectionsPoolOwner(const boost::shared_ptr<IConnectionsPoolOwner>& owner);
// The owner of a pool made with MakeConnectionsPoolOwner; empty for a pool without owner and for
// one whose owner was made otherwise (told apart by the pointer's deleter, so never misread).
boost::shared_ptr<IConnectionsPoolOwner> ConnectionsPoolOwnerOf(const io::io_dev_pool_t& pool);

}  // namespace kavorrpc
