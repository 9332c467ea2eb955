#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/streams/closeable_dev.h"
#include "mtl/mtl_command.h"
#include "mtl/mtl_command_result.h"
#include "mtl/mtl_feature_set.h"
#include "mtl/server/mtl_session.h"
#include "mtl/utility/mtl_to_binary_adapter_stream.h"
#include "tests/support/loopback_pair.h"
#include "tests/support/what_of.h"

namespace {

// A socket device whose close shuts the connection down first, as a connection device must for
// a read blocked in another thread to end (a bare close leaves it blocked).
class socket_dev_t : public io::io_dev_t, public io::closeable_dev_t {
public:
    explicit socket_dev_t(int fd) : fd_(fd) {}
    ~socket_dev_t() override { close(); }
    uint64_t read(void* buffer, uint64_t size) override {
        const ssize_t got = ::read(fd_, buffer, size);
        return got > 0 ? static_cast<uint64_t>(got) : 0;
    }
    uint64_t write(const void* buffer, uint64_t size) override {
        const ssize_t put = ::write(fd_, buffer, size);
        return put > 0 ? static_cast<uint64_t>(put) : 0;
    }
    void close() override {
        if (!closed_.exchange(true)) {
            ::shutdown(fd_, SHUT_RDWR);
        }
    }
    int fd() const { return fd_; }

private:
    const int fd_;
    std::atomic<bool> closed_{false};
};

// The class "Gate": its command "Wait" answers "done" once the test opens the gate, and counts
// the calls that ran.
class gate_set_t : public mtl::IMTLCommandSet {
public:
    std::string GetClassName() const override { return "Gate"; }
    mtl::CMTLCommandArgs::ptr_t Execute(const mtl::CMTLCommand::ptr_t&) override {
        std::unique_lock<std::mutex> lock(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        const auto out = mtl::CMTLCommandArgs::Create();
        out->SetString("answer", "done");
        return out;
    }
    // False when no call entered within 10 s.
    bool wait_entered(int calls) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return entered_ >= calls; });
    }
    int entered() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return entered_;
    }
    void open() {
        const std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0;
    bool open_ = false;
};

// A session over a plain loopback connection (the factory hands it a TLS device; the session
// does not care which).
class MtlSessionTest : public ::testing::Test {
protected:
    MtlSessionTest() {
        const auto pair = test_support::make_loopback_pair();
        client_ = test_support::socket_device(pair.client);
        server_ = boost::make_shared<socket_dev_t>(pair.server);
        session_ = boost::make_shared<mtl::server::CMtlSession>(
            std::vector<mtl::IMTLCommandSet::ptr_t>{gate_}, server_);
    }
    ~MtlSessionTest() override { ::close(server_->fd()); }

    std::string run_in_thread_and(const std::function<void()>& meanwhile) {
        std::string error = "<nothing thrown>";
        std::thread runner([&] { error = test_support::what_of([&] { session_->Run(); }); });
        meanwhile();
        runner.join();
        return error;
    }

    void send(const std::string& class_name, const std::string& method) {
        mtl::utility::CMtlToBinaryAdapterStream stream(client_);
        mtl::CMTLCommand(class_name, method, mtl::CMTLCommandArgs::Create())
            .Write(*mtl::CMtlFeatureSet::CreateDefault(), stream);
    }
    mtl::CMTLCommandResult::ptr_t answer() {
        mtl::utility::CMtlToBinaryAdapterStream stream(client_);
        return mtl::CMTLCommandResult::Create(*mtl::CMtlFeatureSet::CreateDefault(), stream);
    }

    const boost::shared_ptr<gate_set_t> gate_ = boost::make_shared<gate_set_t>();
    boost::shared_ptr<io::io_dev_t> client_;
    boost::shared_ptr<socket_dev_t> server_;
    boost::shared_ptr<mtl::server::CMtlSession> session_;
};

TEST_F(MtlSessionTest, FinishSessionEndsRunNormally) {
    const std::string error = run_in_thread_and([&] {
        mtl::utility::CMtlToBinaryAdapterStream stream(client_);
        const auto features = mtl::CMtlFeatureSet::CreateDefault();
        mtl::CMTLCommand("!", "FinishSession", mtl::CMTLCommandArgs::Create()).Write(*features, stream);
        EXPECT_FALSE(mtl::CMTLCommandResult::Create(*features, stream)->IsFailed());
    });
    EXPECT_EQ(error, "<nothing thrown>");
}

TEST_F(MtlSessionTest, AClientThatLeavesWithoutFinishingMakesRunThrow) {
    const std::string error = run_in_thread_and([&] { client_.reset(); });
    EXPECT_EQ(error.substr(0, error.find('\n')), "Unable to read data from stream");
    EXPECT_NE(error.find("Error during session dispatching"), std::string::npos) << error;
}

TEST_F(MtlSessionTest, StopBreaksABlockedRun) {
    const std::string error = run_in_thread_and([&] {
        // Run is blocked in its first read (or about to be): closing the device ends it.
        session_->Stop();
    });
    EXPECT_NE(error.find("Error during session dispatching"), std::string::npos) << error;
}

// A stop during a call: FinishCurrentCall returns once the call has written its real answer, and
// the command the client sends after it is not run; Run then ends without an error.
TEST_F(MtlSessionTest, FinishCurrentCallWaitsForTheCallToAnswerAndRunsNoOther) {
    const std::string error = run_in_thread_and([&] {
        send("Gate", "Wait");
        ASSERT_TRUE(gate_->wait_entered(1));
        auto finishing = std::async(std::launch::async, [&] {
            session_->FinishCurrentCall(std::chrono::steady_clock::now() + std::chrono::seconds(60));
        });
        EXPECT_EQ(finishing.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        gate_->open();
        const auto result = answer();
        EXPECT_FALSE(result->IsFailed()) << result->GetException();
        EXPECT_EQ(result->GetArgs()->GetString("answer"), "done");
        EXPECT_EQ(finishing.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        send("Gate", "Wait");
    });
    EXPECT_EQ(error, "<nothing thrown>");
    EXPECT_EQ(gate_->entered(), 1);
    session_->Stop();
}

// Between calls FinishCurrentCall returns at once; with a call that outlasts it, at its deadline.
TEST_F(MtlSessionTest, FinishCurrentCallReturnsAtOnceBetweenCallsOrAtItsDeadline) {
    struct finish_case_t {
        const char* name;
        bool in_call;
    };
    const finish_case_t cases[] = {{"between calls", false}, {"a call that outlasts the deadline", true}};
    for (const finish_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pair = test_support::make_loopback_pair();
        client_ = test_support::socket_device(pair.client);
        server_ = boost::make_shared<socket_dev_t>(pair.server);
        const auto gate = boost::make_shared<gate_set_t>();
        session_ = boost::make_shared<mtl::server::CMtlSession>(std::vector<mtl::IMTLCommandSet::ptr_t>{gate},
                                                                server_);
        std::thread runner([&] { test_support::what_of([&] { session_->Run(); }); });
        if (c.in_call) {
            send("Gate", "Wait");
            ASSERT_TRUE(gate->wait_entered(1));
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        auto finishing = std::async(std::launch::async, [&] { session_->FinishCurrentCall(deadline); });
        ASSERT_EQ(finishing.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(std::chrono::steady_clock::now() >= deadline, c.in_call);
        if (c.in_call) {
            // Still answered, though late for the stop.
            gate->open();
            EXPECT_FALSE(answer()->IsFailed());
        }
        session_->Stop();
        runner.join();
        ::close(server_->fd());
    }
}

}  // namespace
