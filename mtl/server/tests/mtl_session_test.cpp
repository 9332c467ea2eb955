#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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

// A session over a plain loopback connection (the factory hands it a TLS device; the session
// does not care which).
class MtlSessionTest : public ::testing::Test {
protected:
    MtlSessionTest() {
        const auto pair = test_support::make_loopback_pair();
        client_ = test_support::socket_device(pair.client);
        server_ = boost::make_shared<socket_dev_t>(pair.server);
        session_ =
            boost::make_shared<mtl::server::CMtlSession>(std::vector<mtl::IMTLCommandSet::ptr_t>(), server_);
    }
    ~MtlSessionTest() override { ::close(server_->fd()); }

    std::string run_in_thread_and(const std::function<void()>& meanwhile) {
        std::string error = "<nothing thrown>";
        std::thread runner([&] { error = test_support::what_of([&] { session_->Run(); }); });
        meanwhile();
        runner.join();
        return error;
    }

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

}  // namespace
