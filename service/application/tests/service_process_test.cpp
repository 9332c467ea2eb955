// The service process's end of the pipe pair to its supervisor: the descriptors named on its
// command line and the 4-byte notification written through them. The running process is tested
// in the sandbox (service_process_zfs_sandbox_test.cpp).
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/logging/log.h"
#include "CommonLib/logging/posix_log_file.h"
#include "CommonLib/streams/buffered_io_dev.h"
#include "CommonLib/threads/service_notify.h"
#include "mtl/utility/mtl_to_binary_adapter_stream.h"
#include "service/application/service_application.h"
#include "service/application/service_malloc.h"
#include "service/application/service_process.h"
#include "service/tpx_section.h"
#include "tests/support/file_text.h"
#include "tests/support/fresh_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

// A device that takes at most two bytes of a write.
class half_word_dev_t : public io::io_dev_t {
public:
    uint64_t read(void*, uint64_t) override { return 0; }
    uint64_t write(const void*, uint64_t size) override { return std::min<uint64_t>(size, 2); }
};

class ServiceProcessChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::write_file(config_path(), "BaseLogPath = " + folder_.path() + "\nFipsMode = no\n");
    }

    std::string config_path() const { return folder_.path() + "/KavorTpxConfig"; }

    // A new application with "--service-process <value>" parsed (a variables map keeps the
    // first value stored for an option).
    const CServiceApplication& parsed(const std::string& value) {
        service_application_options_t options;
        options.configuration_path = config_path();
        application_ = std::make_unique<CServiceApplication>("kavortpx", options);
        const std::vector<const char*> argv{"kavortpx", "--service-process", value.c_str()};
        application_->ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        return *application_;
    }

    test_support::temp_folder_t folder_{"kavor service process"};
    std::unique_ptr<CServiceApplication> application_;
};

TEST_F(ServiceProcessChannelTest, TheNotificationGoesToTheNamedWriteDescriptor) {
    struct case_t {
        bool value;
        unsigned char bytes[4];
        const char* line;
    };
    const case_t cases[] = {
        {true, {1, 0, 0, 0}, "Notification [true] was sent"},
        {false, {0, 0, 0, 0}, "Notification [false] was sent"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.line);
        int from_supervisor[2];
        int to_supervisor[2];
        ASSERT_EQ(::pipe2(from_supervisor, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(to_supervisor, O_CLOEXEC), 0);
        const std::string value = std::to_string(from_supervisor[0]) + ":" + std::to_string(to_supervisor[1]);
        {
            test_support::log_capture_t capture;
            // The channel owns both of its descriptors and closes them when it goes.
            SendNotification(OpenSupervisorChannel(parsed(value), "service-process"), c.value);
            EXPECT_NE(capture.bodies().find(std::string(c.line) + "\n"), std::string::npos)
                << capture.bodies();
        }
        unsigned char got[8] = {};
        EXPECT_EQ(::read(to_supervisor[0], got, sizeof got), 4);
        EXPECT_TRUE(std::equal(c.bytes, c.bytes + 4, got));
        EXPECT_EQ(::read(to_supervisor[0], got, sizeof got), 0) << "the write end stayed open";
        pollfd writer{from_supervisor[1], POLLOUT, 0};
        EXPECT_EQ(::poll(&writer, 1, 0), 1);
        EXPECT_NE(writer.revents & POLLERR, 0) << "the read end stayed open";
        ::close(from_supervisor[1]);
        ::close(to_supervisor[0]);
    }
}

TEST_F(ServiceProcessChannelTest, AValueWithoutExactlyTwoNumbersIsRefused) {
    for (const char* value : {"5", "1:2:3", "", "7:", ":"}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(test_support::what_of([&] { OpenSupervisorChannel(parsed(value), "service-process"); }),
                  "Invalid tokens length.");
    }
    for (const char* value : {"a:4", ":4", "3:x"}) {
        SCOPED_TRACE(value);
        const std::string thrown =
            test_support::what_of([&] { OpenSupervisorChannel(parsed(value), "service-process"); });
        EXPECT_NE(thrown, "<nothing thrown>");
        EXPECT_NE(thrown, "Invalid tokens length.");
    }
}

TEST(ServiceProcessNotification, AShortWriteIsAFailureAndNotLoggedAsSent) {
    test_support::log_capture_t capture;
    EXPECT_EQ(test_support::what_of([] { SendNotification(boost::make_shared<half_word_dev_t>(), true); }),
              "Failed to write value to the binary stream: written less bytes (2) than expected (4).");
    EXPECT_EQ(capture.bodies().find("was sent"), std::string::npos) << capture.bodies();
}

// The manager that hears READY=1 reports the start at once (systemctl start, start-service), and
// the log then says that the service serves: the file holds the line before the message is sent,
// although its receiver holds records back for a while.
TEST(ServiceProcessReadiness, TheLogFileSaysTheServiceServesBeforeTheManagerIsTold) {
    const test_support::temp_folder_t folder("kavor readiness");
    const std::string path = folder.path() + "/KavorTpxSvc.log";
    posix::log_file_open_options_t options;
    options.write_out_delay = std::chrono::hours(1);
    const boost::shared_ptr<logging::log_t> log = logging::log_t::instance();
    const boost::shared_ptr<logging::receiver::log_file_t> before = log->get_receiver();
    log->set_receiver(boost::make_shared<posix::posix_log_file_t>(path, options));
    posix::notification_socket_t manager("kavor-readiness-test");
    ASSERT_EQ(::setenv("NOTIFY_SOCKET", manager.name().c_str(), 1), 0);

    service::tpx_section().message("MTL server: is up and running");
    TellServiceManagerReady();
    const bool told = manager.received("READY=1");
    const std::string text = test_support::read_file(path);
    ::unsetenv("NOTIFY_SOCKET");
    log->set_receiver(before);

    EXPECT_TRUE(told);
    EXPECT_NE(text.find("tpx      | MTL server: is up and running\n"), std::string::npos) << text;
}

// A device that takes every write and has nothing to read.
class sink_dev_t : public io::io_dev_t {
public:
    uint64_t read(void*, uint64_t) override { return 0; }
    uint64_t write(const void*, uint64_t size) override { return size; }
};

// The minor page faults of the calling thread while `body` runs.
template <typename Body>
long minor_faults_of(Body body) {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    const long before = usage.ru_minflt;
    body();
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt - before;
}

// Each session's message stream holds a 1 MiB write cache, a fresh mapping or pages the trim gave
// back. Its pages that no frame reaches stay untouched: a cache filled on creation, as before, made
// every page of it resident (256 page faults a session; with a fixed mmap threshold a fifth of a
// short session's CPU time in the service). The measure is a block of the cache's size filled in
// the same way in the same run: the page size and a sanitizer's shadow change both alike.
TEST(ServiceProcessMemory, ASessionsStreamTouchesOnlyThePagesItsFramesReach) {
    if (test_support::read_file("/sys/kernel/mm/transparent_hugepage/enabled").find("[always]") !=
        std::string::npos) {
        GTEST_SKIP() << "transparent huge pages are always on: a few faults make a whole cache resident";
    }
    test_support::in_fresh_process([] {
        ConfigureMalloc();
        const auto device = boost::make_shared<sink_dev_t>();
        const std::string message(200, 'm');
        for (int session = 0; session < 20; ++session) {
            const long filled = minor_faults_of([] {
                const std::vector<char> cache(io::buffered_io_dev_t::kDefaultCapacity, '\0');
                asm volatile("" : : "r"(cache.data()) : "memory");
            });
            // As the service does once a second: the next block's pages are fresh again.
            ReleaseFreeMemory();
            const long streamed = minor_faults_of([&] {
                mtl::utility::CMtlToBinaryAdapterStream stream(device);
                stream.WriteMessage(message);
                stream.WriteMessage(message);
            });
            ReleaseFreeMemory();
            EXPECT_LT(2 * streamed, filled) << "session " << session;
        }
    });
}

}  // namespace
