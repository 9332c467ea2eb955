// The service process's end of the pipe pair to its supervisor: the descriptors named on its
// command line and the 4-byte notification written through them. The running process is tested
// in the sandbox (service_process_zfs_sandbox_test.cpp).
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "service/application/service_application.h"
#include "service/application/service_process.h"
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

// The malloc arenas of this process: the heaps malloc_info reports.
int malloc_arenas() {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = ::open_memstream(&text, &size);
    ::malloc_info(0, out);
    std::fclose(out);
    int arenas = 0;
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) {
        ++arenas;
    }
    std::free(text);
    return arenas;
}

// 32 threads that each allocate while all the others live: without the cap glibc gives many of
// them an arena of their own (11 to 32 arenas in most runs here). With it there are at most
// kServiceMallocArenas; glibc may make fewer, as a thread sometimes shares an arena that exists.
// In a new process of the test program, as glibc fixes its limit for good once a process has
// more than eight arenas.
TEST(ServiceProcessMemory, ThreadsAllocatingAtOnceShareTheCappedArenas) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator stands in for malloc";
#endif
    test_support::in_fresh_process([] {
        ConfigureMalloc();
        constexpr int kThreads = 32;
        std::mutex mutex;
        std::condition_variable all_allocated;
        int allocated = 0;
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&] {
                void* block = std::malloc(4096);
                std::unique_lock<std::mutex> lock(mutex);
                ++allocated;
                all_allocated.notify_all();
                all_allocated.wait(lock, [&] { return allocated == kThreads; });
                std::free(block);
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_LE(malloc_arenas(), kServiceMallocArenas);
    });
}

// A session's 1 MiB buffer, allocated and freed 1,000 times as sessions come and go: under the
// service's settings each one is a mapping of its own, given back to the system at its free.
// Without the fixed threshold glibc maps only the first: it then raises the threshold and takes
// the others from the heap, whose memory the trim does not all give back under load. In a new
// process of the test program, whose heap only this body has used.
TEST(ServiceProcessMemory, ASessionBufferIsAMappingOfItsOwnGivenBackAtItsFree) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator stands in for malloc";
#endif
    test_support::in_fresh_process([] {
        ConfigureMalloc();
        constexpr size_t kBuffer = 1024 * 1024;
        constexpr int kSessions = 1000;
        int mapped = 0;
        int kept = 0;
        for (int i = 0; i < kSessions; ++i) {
            char* buffer = static_cast<char*>(std::malloc(kBuffer));
            ASSERT_NE(buffer, nullptr);
            if (::mallinfo2().hblkhd >= kBuffer) {
                ++mapped;
            }
            std::memset(buffer, i, kBuffer);
            // The stores must happen: the compiler may not drop the buffer as unused.
            asm volatile("" : : "r"(buffer) : "memory");
            std::free(buffer);
            if (::mallinfo2().hblkhd != 0) {
                ++kept;
            }
        }
        EXPECT_EQ(mapped, kSessions);
        EXPECT_EQ(kept, 0);
    });
}

}  // namespace
