/*
 * Hands a socket from the thread that accepted a re-attach request to the thread waiting in
 * Reconnect, through one slot and a manual-reset event. The event is set while the slot is filled
 * or the attacher is aborted, and both change under the same mutex, so a woken waiter finds one or
 * the other. Acknowledgements travel over the socket itself and are sent with the mutex released.
 * The map finds the attacher for a connection id without keeping it alive.
 */
#include "rpc/socket_attacher.h"

#include <algorithm>
#include <string>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/exc_operations.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/trace_info.h"
#include "CommonLib/streams/ack_codes.h"
#include "CommonLib/streams/binary_stream.h"
#include "network/net_section.h"

namespace kavorrpc {

CSocketAttacher::CSocketAttacher(boost::shared_ptr<io::CNetworkReconnectCtx> context)
    : context_(std::move(context)) {}

void CSocketAttacher::Attach(const boost::shared_ptr<io::io_dev_t>& socket) {
    std::string refusal;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        try {
            // Checked under the lock that also covers the store below: a concurrent Abort either
            // finds the new socket in the slot and drops it, or has set the flag already and the
            // socket is refused here.
            if (aborted_) {
                throw exc::runtime_exc_t("Connection was forcibly closed.");
            }
            context_->ThrowIfFailed();
            if (socket_) {
                io::net::net_section().warning("Another socket has already been attached and will be reset.");
                socket_.reset();
            }
            socket_ = socket;
            attached_event_.Set();
            return;
        } catch (const std::exception& e) {
            io::net::net_section().warning_with_exception("Unable to attach socket.", e);
            // Copied because the exception is gone once the handler ends, while the refusal is
            // sent after the lock is released.
            refusal = e.what();
        }
    }
    // Without the lock: the refusal's sender holds the connection a while for the peer to read it.
    io::binary_stream_tt stream(socket);
    SendNegativeAckFromException(stream, refusal);
}

boost::shared_ptr<io::io_dev_t> CSocketAttacher::Reconnect() {
    const uint32_t limit = range_cast<uint32_t>(context_->GetOptions()->GetAttemptIntervalMs());
    try {
        uint32_t rest = limit;
        for (;;) {
            if (rest == 0) {
                throw exc::runtime_exc_t("Timeout reached.");
            }
            context_->ThrowIfFailed();
            // Short steps let a failed reconnect state end the wait early. An interval of 2500 ms
            // waits 1000, 1000 and 500 ms, then finds rest at 0 and throws; a socket arriving in
            // the last step still leaves the loop first.
            const uint32_t step = std::min(rest, kWaitStepMs);
            const bool attached = attached_event_.Wait(static_cast<int>(step));
            rest -= step;
            if (attached) {
                break;
            }
        }
    } catch (const std::exception& e) {
        exc::trace_info_t info;
        info.add_event(exc::connection_failure);
        exc::rethrow_with_message("No connection was accepted during timeout interval.", e, info);
    }

    boost::shared_ptr<io::io_dev_t> socket;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (aborted_) {
            // The event stays set: a later Reconnect ends at once as well.
            throw exc::runtime_exc_t("Connection was forcibly closed.");
        }
        socket = socket_;
        // Reset together with emptying the slot. Were the lock released in between, an Attach
        // could fill the slot and have its signal wiped, and the next Reconnect would time out
        // with a socket waiting.
        attached_event_.Reset();
        socket_.reset();
    }

    io::binary_stream_tt stream(socket);
    try {
        context_->ThrowIfFailed();
        SendPositiveAck(stream);
    } catch (const std::exception& e) {
        SendNegativeAckFromException(stream, e.what());
        throw;
    }
    return socket;
}

bool CSocketAttacher::IsRecoverable(const std::exception& e) {
    // Reconnect adds this event to the failures of its wait loop, which is what marks them for
    // another try.
    return exc::has_trace_event(exc::connection_failure, e);
}

void CSocketAttacher::Abort() {
    // Declared before the lock, so it is destroyed after it: the attacher's reference to the
    // socket is released outside the mutex.
    boost::shared_ptr<io::io_dev_t> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    aborted_ = true;
    dropped.swap(socket_);
    attached_event_.Set();
}

// The event is left set, so a following Reconnect takes the socket without waiting. Abort sets the
// event too, so true can also mean that Reconnect will throw.
bool CSocketAttacher::WaitAttached(uint32_t ms) {
    uint32_t rest = ms;
    while (rest > 0) {
        context_->ThrowIfFailed();
        const uint32_t step = std::min(rest, kWaitStepMs);
        if (attached_event_.Wait(static_cast<int>(step))) {
            return true;
        }
        rest -= step;
    }
    return false;
}

boost::shared_ptr<CSocketAttacher> CAttachersMap::Create(
    const guid::guid_t& connection_id, const boost::shared_ptr<io::CNetworkReconnectCtx>& context) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Find also erases an expired entry, so an id can be used again once its earlier attacher is
    // gone.
    if (Find(connection_id)) {
        throw exc::runtime_exc_t("Unable to create attacher: already exists.");
    }
    auto attacher = boost::make_shared<CSocketAttacher>(context);
    // The map stores a weak reference: the caller must keep the returned pointer, or the entry
    // expires at once.
    attachers_[connection_id] = attacher;
    return attacher;
}

boost::shared_ptr<CSocketAttacher> CAttachersMap::Get(const guid::guid_t& connection_id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return Find(connection_id);
}

void CAttachersMap::Purge() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = attachers_.begin(); it != attachers_.end();) {
        if (it->second.expired()) {
            it = attachers_.erase(it);
        } else {
            ++it;
        }
    }
}

boost::shared_ptr<CSocketAttacher> CAttachersMap::Find(const guid::guid_t& connection_id) {
    const auto it = attachers_.find(connection_id);
    if (it == attachers_.end()) {
        return {};
    }
    // Taking a strong reference is the liveness test itself, so the attacher cannot vanish between
    // the check and its use by the caller.
    auto attacher = it->second.lock();
    if (!attacher) {
        io::net::net_section().warning("Socket attacher for connection [%1] was destroyed.", connection_id);
        attachers_.erase(it);
    }
    return attacher;
}

}  // namespace kavorrpc
