// The service process's end of the pipe pair to its supervisor: the descriptors named on its
// command line and the 4-byte notification written through them. The running process is tested
// in the sandbox (service_process_zfs_sandbox_test.cpp).
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>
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

#include "mtl/utility/mtl_to_binary_adapter_stream.h"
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

// Twice as many threads as the cap that allocate and free at once, as sessions do: without the
// cap glibc gives each thread that meets another in its arena one of its own (65 arenas for the
// 64 threads here, on 15 cores; fewer where few threads run at once). With it there are at most
// kServiceMallocArenas. In a new process of the test program, as glibc fixes its limit for good
// once a process has more than eight arenas.
TEST(ServiceProcessMemory, ThreadsAllocatingAtOnceShareTheCappedArenas) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator stands in for malloc";
#endif
    test_support::in_fresh_process([] {
        ConfigureMalloc();
        constexpr int kThreads = 2 * kServiceMallocArenas;
        std::mutex mutex;
        std::condition_variable changed;
        bool go = false;
        int done = 0;
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&] {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    changed.wait(lock, [&] { return go; });
                }
                for (int round = 0; round < 2000; ++round) {
                    void* blocks[8];
                    for (void*& block : blocks) {
                        block = std::malloc(4096 + static_cast<size_t>(round % 7) * 100);
                        asm volatile("" : : "r"(block) : "memory");
                    }
                    for (void* block : blocks) {
                        std::free(block);
                    }
                }
                // No thread ends, and gives its arena to the next, before all have allocated.
                std::unique_lock<std::mutex> lock(mutex);
                ++done;
                changed.notify_all();
                changed.wait(lock, [&] { return done == kThreads; });
            });
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            go = true;
        }
        changed.notify_all();
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_LE(malloc_arenas(), kServiceMallocArenas);
    });
}

// The resident memory of this process in MiB (/proc/self/statm).
double resident_mib() {
    long pages = 0;
    long resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
        ADD_FAILURE() << "cannot read /proc/self/statm";
    }
    if (statm != nullptr) {
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Sessions' 1 MiB buffers, filled and freed by 16 threads at once while a small block each made
// after them lives on, as a session's leftovers do: the buffers come from the heaps of the
// capped arenas (glibc has raised its mmap threshold above them at the first free), cannot go
// back with a heap's top, and stay resident until the trim the service runs once a second gives
// the free pages of every arena back. In a new process of the test program.
TEST(ServiceProcessMemory, TheTrimGivesTheFreedBuffersOfEveryArenaBack) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator stands in for malloc";
#endif
    test_support::in_fresh_process([] {
        ConfigureMalloc();
        constexpr size_t kBuffer = 1024 * 1024;
        constexpr int kThreads = 16;
        constexpr int kBuffersPerThread = 8;
        // The first session's buffer is a mapping; its free moves the threshold above the size.
        // (The barrier keeps the compiler from dropping the pair.)
        void* first = std::malloc(kBuffer);
        asm volatile("" : : "r"(first) : "memory");
        std::free(first);
        const double start = resident_mib();
        std::mutex mutex;
        std::condition_variable all_allocated;
        int allocated = 0;
        std::vector<void*> leftovers;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                std::vector<char*> buffers;
                std::vector<void*> small;
                for (int i = 0; i < kBuffersPerThread; ++i) {
                    buffers.push_back(static_cast<char*>(std::malloc(kBuffer)));
                    std::memset(buffers.back(), i + 1, kBuffer);
                    small.push_back(std::malloc(256));
                }
                std::unique_lock<std::mutex> lock(mutex);
                ++allocated;
                all_allocated.notify_all();
                all_allocated.wait(lock, [&] { return allocated == kThreads; });
                leftovers.insert(leftovers.end(), small.begin(), small.end());
                lock.unlock();
                for (char* buffer : buffers) {
                    asm volatile("" : : "r"(buffer) : "memory");
                    std::free(buffer);
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        const double freed = resident_mib();
        // 128 MiB were filled: most of it is still resident, freed.
        EXPECT_GT(freed - start, 64.0);
        ReleaseFreeMemory();
        EXPECT_LT(resident_mib() - start, 8.0)
            << "before the trim: " << freed - start << " MiB above the start";
        for (void* block : leftovers) {
            std::free(block);
        }
    });
}

// A device that takes every write and has nothing to read.
class sink_dev_t : public io::io_dev_t {
public:
    uint64_t read(void*, uint64_t) override { return 0; }
    uint64_t write(const void*, uint64_t size) override { return size; }
};

// The minor page faults of the calling thread so far.
long thread_minor_faults() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Each session's message stream holds a 1 MiB write cache, a fresh mapping or pages the trim gave
// back. Its pages that no frame reaches stay untouched: a cache filled on creation took 256 page
// faults there (with a fixed mmap threshold, each session: a fifth of a short session's CPU time
// in the service) and kept the memory they map resident until the next trim. Also under the
// address sanitizer, whose allocator maps such blocks anew.
TEST(ServiceProcessMemory, ASessionsStreamTouchesOnlyThePagesItsFramesReach) {
    test_support::in_fresh_process([] {
        ConfigureMalloc();
        const auto device = boost::make_shared<sink_dev_t>();
        const std::string message(200, 'm');
        for (int session = 0; session < 20; ++session) {
            const long before = thread_minor_faults();
            {
                mtl::utility::CMtlToBinaryAdapterStream stream(device);
                stream.WriteMessage(message);
                stream.WriteMessage(message);
            }
            // 256 pages make the cache; a few are the frames' and the allocator's, and under the
            // address sanitizer about 64 its shadow's (an eighth of the block, at the allocation
            // and at the free).
            EXPECT_LT(thread_minor_faults() - before, 128) << "session " << session;
            // As the service does once a second: the next cache's pages are fresh again.
            ReleaseFreeMemory();
        }
    });
}

}  // namespace
