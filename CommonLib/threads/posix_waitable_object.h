// posix::IPosixWaitableObject: an object that can be waited on with poll together with other
// descriptors: it names the descriptors that become readable when it is signalled.
//
//   std::vector<int> fds;
//   stop_event->GetWaitableEvent()->GetPollDescriptors(fds);   // poll fds[i] for POLLIN
#pragma once

#include <vector>

namespace posix {

class IPosixWaitableObject {
public:
    virtual ~IPosixWaitableObject() = default;
    // Appends the descriptors to poll for reading.
    virtual void GetPollDescriptors(std::vector<int>& descriptors) = 0;
    virtual bool IsSignalled() = 0;
};

}  // namespace posix
