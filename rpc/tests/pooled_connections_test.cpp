// Pooled transport connections against a scripted server on loopback: the bytes of each
// connection, the traffic-control companion, the push into the pool in ascending id order (with
// the pool owner's wrapping), and a refused push.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include "CommonLib/config/agent_options.h"
#include "CommonLib/config/common_lib_ctx.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/io_dev_pool.h"
#include "network/network_reconnect_ctx.h"
#include "network/network_trottling_ctx.h"
#include "network/tests/net_test_support.h"
#include "rpc/connections_pool_owner.h"
#include "rpc/pooled_connections.h"
#include "rpc/session_types.h"
#include "rpc/tests/scripted_peer.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using test_support::peer_conn_t;
using test_support::scripted_server_t;

// EnableTrafficControl set for one test, its value from before put back afterwards.
class traffic_control_scope_t {
public:
    explicit traffic_control_scope_t(bool enabled)
        : saved_(CAgentOptions::Instance().GetEnableTrafficControl()) {
        CAgentOptions::Instance().SetOption("EnableTrafficControl", enabled ? "1" : "0");
    }
    ~traffic_control_scope_t() {
        CAgentOptions::Instance().SetOption("EnableTrafficControl", saved_ ? "1" : "0");
    }
    traffic_control_scope_t(const traffic_control_scope_t&) = delete;
    traffic_control_scope_t& operator=(const traffic_control_scope_t&) = delete;

private:
    const bool saved_;
};

// A pool registered with the process-wide context under a free id while the object lives.
class registered_pool_t {
public:
    explicit registered_pool_t(boost::shared_ptr<void> owner = {})
        : pool_(boost::make_shared<io::io_dev_pool_t>(owner, 0)),
          id_(CCommonLibCtx::Instance()->RegisterPoolWithFreeId(5000, pool_)) {}
    const boost::shared_ptr<io::io_dev_pool_t>& pool() const { return pool_; }
    int id() const { return static_cast<int>(id_); }

private:
    boost::shared_ptr<io::io_dev_pool_t> pool_;
    uint32_t id_;
};

// The server's side of one pooled connection up to its push, whose acknowledge is `push_answer`
// (empty: positive) and is sent at once; the connection id.
guid::guid_t serve_pooled(peer_conn_t& peer, const guid::guid_t& type, int pool_id,
                          const std::string& push_answer = "") {
    const guid::guid_t id = test_support::serve_header(peer, type);
    EXPECT_EQ(peer.read_u32(), static_cast<uint32_t>(pool_id));
    peer.ack();
    test_support::serve_plain_setup(peer);
    if (push_answer.empty()) {
        peer.ack();
    } else {
        peer.refuse(push_answer);
    }
    return id;
}

void open_pooled(int pool_id, size_t count, const kavorrpc::STargetEndpoint::list_t& targets) {
    kavorrpc::OpenPooledConnections(pool_id, count, boost::make_shared<boost::asio::io_context>(), targets,
                                    boost::make_shared<io::CNetworkTrottlingCtx>(), nullptr,
                                    io::CreateDisabledReconnectCtx(), 0);
}

kavorrpc::STargetEndpoint::list_t refusing_targets() {
    return {kavorrpc::STargetEndpoint(io::net::CNetworkEndpoint("127.0.0.1", test_support::closed_port()))};
}

TEST(PooledConnections, NoneWithTrafficControlOffConnectsNothing) {
    const traffic_control_scope_t off(false);
    const registered_pool_t pool;
    test_support::log_capture_t capture;
    // Any connect to this target fails: the call must not try one.
    open_pooled(pool.id(), 0, refusing_targets());
    EXPECT_NE(capture.text().find("Traffic control option is disabled."), std::string::npos)
        << capture.text();
    EXPECT_EQ(pool.pool()->count_by_kind(io::io_dev_pool_t::kTransport), 0u);
}

TEST(PooledConnections, UnknownPoolFailsBeforeAnyConnection) {
    const int unused = static_cast<int>(CCommonLibCtx::Instance()->FindFreePoolIdFrom(7000));
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { open_pooled(unused, 1, refusing_targets()); }),
              "Unable to find connections pool by id: " + std::to_string(unused) + ".");
}

TEST(PooledConnections, TrafficControlOnAddsItsOneConnection) {
    const traffic_control_scope_t on(true);
    const registered_pool_t pool;
    scripted_server_t server([&](peer_conn_t& peer, size_t) {
        serve_pooled(peer, kavorrpc::TrafficControlSessionType(), pool.id());
    });
    test_support::log_capture_t capture;
    open_pooled(pool.id(), 0, server.targets());
    EXPECT_EQ(server.finish(), "");
    EXPECT_TRUE(pool.pool()->find_traffic_control());
    EXPECT_EQ(pool.pool()->count_by_kind(io::io_dev_pool_t::kTransport), 0u);
    const std::string log = capture.text();
    EXPECT_NE(log.find("Connection type: traffic control. Pool Id: " + std::to_string(pool.id())),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Waiting acknowledge for connection ('{"), std::string::npos) << log;
}

// A device that forwards to another and notes how many bytes were read through it.
class counting_dev_t : public io::io_dev_t {
public:
    explicit counting_dev_t(boost::shared_ptr<io::io_dev_t> device) : device_(std::move(device)) {}
    uint64_t read(void* buffer, uint64_t size) override {
        const uint64_t got = device_->read(buffer, size);
        bytes_read += got;
        return got;
    }
    uint64_t write(const void* buffer, uint64_t size) override { return device_->write(buffer, size); }
    const boost::shared_ptr<io::io_dev_t> device_;
    uint64_t bytes_read = 0;
};

// Keeps the wrapping of each pushed device, in the order of the pushes; the acknowledges are read
// through the wrappings.
class recording_owner_t : public kavorrpc::IConnectionsPoolOwner {
public:
    boost::shared_ptr<io::io_dev_t> WrapPooledDevice(const boost::shared_ptr<io::io_dev_t>& device) override {
        auto wrapped = boost::make_shared<counting_dev_t>(device);
        std::lock_guard<std::mutex> lock(mutex_);
        wrapped_.push_back(wrapped);
        return wrapped;
    }
    bool AcknowledgeOnPushedDevice(const boost::shared_ptr<io::io_dev_t>&) override { return false; }
    std::vector<boost::shared_ptr<counting_dev_t>> wrapped() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return wrapped_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<boost::shared_ptr<counting_dev_t>> wrapped_;
};

TEST(PooledConnections, PushedInAscendingIdOrderThroughThePoolOwner) {
    const traffic_control_scope_t off(false);
    const auto owner = boost::make_shared<recording_owner_t>();
    const registered_pool_t pool(kavorrpc::MakeConnectionsPoolOwner(owner));
    ASSERT_EQ(kavorrpc::ConnectionsPoolOwnerOf(*pool.pool()), owner);
    std::vector<guid::guid_t> made;
    scripted_server_t server(
        [&](peer_conn_t& peer, size_t) {
            made.push_back(serve_pooled(peer, kavorrpc::TransportSessionType(), pool.id()));
        },
        3);
    open_pooled(pool.id(), 3, server.targets());
    ASSERT_EQ(server.finish(), "");

    std::vector<guid::guid_t> ids;
    std::vector<boost::shared_ptr<io::io_dev_t>> devices;
    pool.pool()->get_ids_by_kind(io::io_dev_pool_t::kTransport, ids);
    pool.pool()->get_devices_by_kind(io::io_dev_pool_t::kTransport, devices);
    std::vector<guid::guid_t> ascending = made;
    std::sort(ascending.begin(), ascending.end());
    EXPECT_EQ(ids, ascending);
    // The owner saw the pushes in the pool's (ascending) order, and each acknowledge came
    // through its wrapping.
    const auto wrapped = owner->wrapped();
    ASSERT_EQ(wrapped.size(), 3u);
    for (size_t i = 0; i < wrapped.size(); ++i) {
        EXPECT_EQ(wrapped[i], devices[i]);
        EXPECT_EQ(wrapped[i]->bytes_read, 4u);
    }
    // A pool made otherwise has no owner for the pushes.
    EXPECT_FALSE(kavorrpc::ConnectionsPoolOwnerOf(io::io_dev_pool_t(boost::make_shared<int>(1), 0)));
}

TEST(PooledConnections, RefusedPushFailsAndLeavesThatDeviceInThePool) {
    const traffic_control_scope_t off(false);
    const registered_pool_t pool;
    std::vector<guid::guid_t> made;
    scripted_server_t server(
        [&](peer_conn_t& peer, size_t) {
            made.push_back(
                serve_pooled(peer, kavorrpc::TransportSessionType(), pool.id(), "Pool is closed."));
        },
        2);
    const std::string what = test_support::what_of([&] { open_pooled(pool.id(), 2, server.targets()); });
    ASSERT_EQ(server.finish(), "");
    ASSERT_EQ(made.size(), 2u);
    const guid::guid_t first = std::min(made[0], made[1]);
    EXPECT_EQ(what, "Pool is closed.\n--tr:Failed to push connection into pool. Connection id: [" +
                        first.ToAString() + "]. Connection type: [transport].");
    std::vector<guid::guid_t> ids;
    pool.pool()->get_ids_by_kind(io::io_dev_pool_t::kTransport, ids);
    EXPECT_EQ(ids, std::vector<guid::guid_t>{first});
}

}  // namespace
