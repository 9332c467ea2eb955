/*
 * Drives a connection server over Unix sockets in a temporary folder, with real clients and with
 * handlers that run on the server's threads. The tests meet those threads through gates, promises
 * and captured log lines, not through fixed sleeps. Handlers capture locals by reference, so the
 * server is declared after them and destroyed first. What the handlers leave behind is checked
 * after Stop, which waits for them to finish.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/text/process_basics.h"
#include "network/conn_server.h"
#include "network/tests/unix_socket_pair.h"
#include "network/unix_socket_accepter.h"
#include "network/unix_socket_server.h"
#include "network/unix_socket_stream.h"
#include "tests/support/blocked_thread.h"
#include "tests/support/file_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::what_of;

// An upper limit for waits that should end much sooner; it turns a hang into a failed test.
constexpr auto kServerTestPatience = std::chrono::seconds(10);

class ConnServerTest : public ::testing::Test {
protected:
    std::string at(const std::string& name) const { return folder_.path() + "/" + name; }

    // A server on `name` in the folder whose accepter keeps the socket to the owner.
    std::unique_ptr<io::CConnServer> serve(const std::string& name, io::CConnServer::Handler handler) {
        return std::make_unique<io::CConnServer>(
            std::make_unique<posix::CUnixSocketAccepter>(at(name), posix::UnixSocketAccess::OwnerOnly),
            std::move(handler));
    }

private:
    test_support::temp_folder_t folder_{"kavor conn server"};
};

// Opens once `count` parties have arrived; a party that waits longer than the patience gives up.
class arrival_gate_t {
public:
    explicit arrival_gate_t(int count) : missing_(count) {}
    bool arrive_and_wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        // With a count of 2 the first party leaves 1 missing and waits, and the second leaves 0
        // and wakes it. The count changes under the mutex that the wait uses, so the wake-up
        // cannot be missed.
        if (--missing_ <= 0) {
            opened_.notify_all();
            return true;
        }
        // Returns the predicate's value: false only if parties are still missing when the patience
        // ends.
        return opened_.wait_for(lock, kServerTestPatience, [&] { return missing_ <= 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    int missing_;
};

// An accepter that cannot accept: each Accept fails at once, and the calls are counted.
class failing_accepter_t : public io::CConnServer::IAccepter {
public:
    explicit failing_accepter_t(std::atomic<int>& calls) : calls_(calls) {}
    void Accept(const std::function<void(boost::shared_ptr<io::io_dev_t>)>&) override {
        ++calls_;
        // Throws without calling the callback, so the server gets no device from this accepter.
        throw std::runtime_error("no more clients");
    }
    void Stop() override {}

private:
    // Belongs to the test and must outlive the server that owns this accepter.
    std::atomic<int>& calls_;
};

}  // namespace

TEST_F(ConnServerTest, TwoClientsAreServedAtOnceByTwoHandlerThreads) {
    arrival_gate_t both_inside(2);
    std::mutex ids_mutex;
    std::set<uint64_t> handler_ids;
    auto server = serve("two", [&](boost::shared_ptr<io::io_dev_t> device) {
        char request = 0;
        if (device->read(&request, 1) != 1) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(ids_mutex);
            handler_ids.insert(util::get_current_thread_id());
        }
        // One handler at a time would wait here until the patience ran out.
        const char* answer = both_inside.arrive_and_wait() ? "ok" : "no";
        device->write(answer, 2);
    });

    auto first = posix::CreateClientUnixSocketStream(at("two"), 5000);
    auto second = posix::CreateClientUnixSocketStream(at("two"), 5000);
    // Both requests go out before any answer is read, because neither handler answers until the
    // other has its request too.
    ASSERT_EQ(first->Write("1", 1, 0), 1u);
    ASSERT_EQ(second->Write("2", 1, 0), 1u);
    char answer[2];
    ASSERT_EQ(first->Read(answer, 2, 0), 2u);
    EXPECT_EQ(std::string(answer, 2), "ok");
    ASSERT_EQ(second->Read(answer, 2, 0), 2u);
    EXPECT_EQ(std::string(answer, 2), "ok");
    server->Stop();
    // Read without the mutex, since Stop has waited for both handlers.
    EXPECT_EQ(handler_ids.size(), 2u);
}

TEST_F(ConnServerTest, StopClosesTheDeviceOfABlockedHandlerAndJoinsItsWorker) {
    test_support::log_capture_t capture;
    std::promise<pid_t> handler_tid;
    std::atomic<bool> handler_done{false};
    // Starts at -1 so that the 0 of a closed device differs from a read that did not return.
    std::atomic<int> handler_read{-1};
    auto server = serve("blocked", [&](boost::shared_ptr<io::io_dev_t> device) {
        handler_tid.set_value(test_support::current_tid());
        char byte;
        handler_read = static_cast<int>(device->read(&byte, 1));
        handler_done = true;
    });
    auto client = posix::CreateClientUnixSocketStream(at("blocked"), 5000);
    // Waits until the handler's thread sleeps in poll; otherwise Stop could come before the read,
    // and the test would not cover a blocked one.
    ASSERT_TRUE(test_support::wait_until_in_poll(handler_tid.get_future().get()));

    server->Stop();
    // Holds right after Stop only because Stop waits for the handler to return.
    EXPECT_TRUE(handler_done);
    EXPECT_EQ(handler_read, 0);
    EXPECT_FALSE(server->IsRunning());
    EXPECT_EQ(capture.bodies().find("ERR |"), std::string::npos) << capture.bodies();
    // The server closed its end too.
    char byte;
    EXPECT_EQ(client->Read(&byte, 1, 5), 0u);
}

TEST_F(ConnServerTest, AHandlerPastTheStopTimeOutIsReportedAndStillWaitedFor) {
    test_support::log_capture_t capture;
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> handler_done{false};
    auto server = serve("stubborn", [&](boost::shared_ptr<io::io_dev_t>) {
        started.set_value();
        released.wait();  // ignores that its device is closed
        handler_done = true;
    });
    server->SetStopTimeout(200);
    auto client = posix::CreateClientUnixSocketStream(at("stubborn"), 5000);
    ASSERT_EQ(started.get_future().wait_for(kServerTestPatience), std::future_status::ready);

    // Stop needs a thread of its own: it blocks until `release` is set, and this thread sets it.
    std::future<void> stop = std::async(std::launch::async, [&] { server->Stop(); });
    ASSERT_TRUE(capture.wait_for("ERR |Failed to stop connection server worker in 200 ms\n"));
    // A zero wait only asks for the state: Stop has logged its time-out and yet has not returned.
    EXPECT_EQ(stop.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_FALSE(handler_done);
    release.set_value();
    ASSERT_EQ(stop.wait_for(kServerTestPatience), std::future_status::ready);
    stop.get();
    EXPECT_TRUE(handler_done);
}

TEST_F(ConnServerTest, WithoutAHandlerEachConnectionIsClosedAtOnce) {
    auto server = posix::CreateUnixSocketServer(at("empty"), io::CConnServer::Handler());
    // Read and write for owner, group and others, unlike the OwnerOnly sockets of serve().
    EXPECT_EQ(test_support::mode_of(at("empty")), 0666u);
    auto client = posix::CreateClientUnixSocketStream(at("empty"), 5000);
    char byte;
    EXPECT_EQ(client->Read(&byte, 1, 5), 0u);
    // Destroying the server, with no call of Stop before it, must also remove the socket file.
    server.reset();
    client.reset();
    EXPECT_FALSE(test_support::socket_file_exists(at("empty")));
}

TEST_F(ConnServerTest, AFailedAcceptEndsTheServerAndNoAccepterIsRefused) {
    test_support::log_capture_t capture;
    std::atomic<int> calls{0};
    io::CConnServer server(std::make_unique<failing_accepter_t>(calls), io::CConnServer::Handler());
    // The failure shows in the log and not as an exception from the constructor.
    ASSERT_TRUE(capture.wait_for("ERR |Failed to accept connection\n"));
    server.Stop();
    EXPECT_NE(capture.bodies().find("| ERR |Failed to accept connection\n         | >>  |no more clients\n"),
              std::string::npos)
        << capture.bodies();
    // Exactly one call: the server does not try Accept again after a failure.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(server.IsRunning());

    EXPECT_EQ(what_of([] { io::CConnServer refused(nullptr, io::CConnServer::Handler()); }),
              "Connection accepter cannot be null");
}

TEST_F(ConnServerTest, AServerOnAnExistingFileFailsToBeBuilt) {
    // Occupies the path, so that the bind below finds an existing file.
    test_support::unix_stream_pair_t taken(at("taken"));
    EXPECT_EQ(what_of([&] {
                  posix::CUnixSocketServer server(at("taken"), nullptr, posix::UnixSocketAccess::OwnerOnly);
              }),
              "Socket file already exists\n--tr:Failed to bind socket: [" + at("taken") + "]");
    // The failed server must leave the file, which belongs to `taken`.
    EXPECT_TRUE(test_support::socket_file_exists(at("taken")));
}
