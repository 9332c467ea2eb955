/*
 * Hands out a device for each client of a listening unix socket and closes the live ones on stop.
 * Accept waits for its client without the mutex and takes it just to record the device, so Stop
 * can get at the list while a wait is pending.
 */
#include "network/unix_socket_accepter.h"

#include <algorithm>
#include <utility>

#include <boost/make_shared.hpp>

namespace posix {

CUnixSocketAccepter::CUnixSocketAccepter(const std::string& path, UnixSocketAccess access) : listener_(path) {
    listener_.Bind();
    // The mode is set between bind and listen: clients cannot connect until the socket listens, so
    // none gets in under the wrong mode.
    switch (access) {
        case UnixSocketAccess::AllUsers:
            listener_.AllowAllUsers();
            break;
        case UnixSocketAccess::OwnerAndGroup:
            listener_.AllowOwnerAndGroup();
            break;
        case UnixSocketAccess::OwnerOnly:
            listener_.AllowOwnerOnly();
            break;
    }
    listener_.Listen(-1);
}

CUnixSocketAccepter::CUnixSocketAccepter(const std::string& path)
    : CUnixSocketAccepter(path, UnixSocketAccess::AllUsers) {}

CUnixSocketAccepter::~CUnixSocketAccepter() = default;

void CUnixSocketAccepter::Accept(const std::function<void(boost::shared_ptr<io::io_dev_t>)>& on_device) {
    auto device = boost::make_shared<CUnixSocketDev>(listener_.Accept(kUnixSocketInfiniteTimeoutMs));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Pruning on each accept keeps finished connections from piling up: with one expired and
        // one live entry, the list ends as the live one plus the newcomer.
        devices_.erase(
            std::remove_if(devices_.begin(), devices_.end(),
                           [](const boost::weak_ptr<CUnixSocketDev>& held) { return held.expired(); }),
            devices_.end());
        devices_.push_back(device);
        // A Stop that came between the accept and this lock has closed the list already: close
        // the newcomer too, or its handler would block past the stop.
        if (listener_.IsCloseSignalled()) {
            device->close();
        }
    }
    // Runs after the lock is released, so a handler that takes long cannot hold up Stop.
    on_device(device);
}

void CUnixSocketAccepter::Stop() {
    // The listener closes before the list is locked. An Accept that locked earlier has its device
    // in the list; one that locks later sees the close signal and closes its own.
    listener_.Close();
    std::lock_guard<std::mutex> lock(mutex_);
    for (const boost::weak_ptr<CUnixSocketDev>& held : devices_) {
        if (const boost::shared_ptr<CUnixSocketDev> device = held.lock()) {
            device->close();
        }
    }
    devices_.clear();
}

}  // namespace posix
