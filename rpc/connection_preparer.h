// kavorrpc::IConnectionPreparer: a step a caller may put into every connect of a kRPC client
// connection, after the socket options and before the first byte is written (for example to
// adjust the socket). No preparer exists in this system yet; callers pass an empty pointer.
#pragma once

#include <boost/shared_ptr.hpp>

namespace io {
class socket_dev_t;
}  // namespace io

namespace kavorrpc {

class IConnectionPreparer {
public:
    virtual ~IConnectionPreparer();
    // Its failures end the connect.
    virtual void Prepare(const boost::shared_ptr<io::socket_dev_t>& socket) = 0;
};

}  // namespace kavorrpc
