// The service's malloc settings against glibc's own malloc: built without the sanitizers, whose
// allocator takes its place (service/CMakeLists.txt).
#include <malloc.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "service/application/service_malloc.h"
#include "tests/support/fresh_process.h"

namespace {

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

// Threads, all running once it is made, that each run `work` when told and then stay, holding
// their arenas, until the gang is destroyed: a thread that ends hands its arena to the next new
// thread.
class thread_gang_t {
public:
    thread_gang_t(int count, std::function<void()> work) : count_(count), work_(std::move(work)) {
        for (int i = 0; i < count_; ++i) {
            threads_.emplace_back([this] {
                std::unique_lock<std::mutex> lock(mutex_);
                ++ready_;
                changed_.notify_all();
                changed_.wait(lock, [this] { return stage_ >= kWorking; });
                lock.unlock();
                work_();
                lock.lock();
                ++done_;
                changed_.notify_all();
                changed_.wait(lock, [this] { return stage_ >= kEnding; });
            });
        }
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return ready_ == count_; });
    }
    ~thread_gang_t() {
        advance(kEnding);
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }
    thread_gang_t(const thread_gang_t&) = delete;
    thread_gang_t& operator=(const thread_gang_t&) = delete;

    // Lets every thread run its work and waits until all have.
    void work() {
        advance(kWorking);
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return done_ == count_; });
    }

private:
    enum stage_t { kWaiting, kWorking, kEnding };

    void advance(stage_t stage) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stage_ = stage;
        }
        changed_.notify_all();
    }

    const int count_;
    const std::function<void()> work_;
    std::mutex mutex_;
    std::condition_variable changed_;
    stage_t stage_ = kWaiting;
    int ready_ = 0;
    int done_ = 0;
    std::vector<std::thread> threads_;
};

// Twice as many threads as the cap, alive at once, each allocating: glibc gives each new thread
// that allocates an arena of its own while the process has fewer than its limit (eight per core
// without the cap: 65 arenas for the 64 threads here, on 15 cores), so the count is the cap. In a
// new process of the test program, as glibc fixes its limit for good once a process has more than
// eight arenas.
TEST(ServiceProcessMemory, ThreadsAllocatingAtOnceShareTheCappedArenas) {
    if (8 * ::get_nprocs() <= kServiceMallocArenas) {
        GTEST_SKIP() << "glibc's own limit on this machine (eight arenas per core, " << ::get_nprocs()
                     << " cores) is not above the cap";
    }
    test_support::in_fresh_process([] {
        ConfigureMalloc();
        {
            thread_gang_t gang(2 * kServiceMallocArenas, [] {
                void* block = std::malloc(4096);
                asm volatile("" : : "r"(block) : "memory");
                std::free(block);
            });
            gang.work();
            EXPECT_EQ(malloc_arenas(), kServiceMallocArenas);
        }
    });
}

// Sessions' 1 MiB buffers, filled and freed by 16 threads while a small block each made after
// them lives on, as a session's leftovers do: the buffers come from the heaps of the capped arenas
// (glibc has raised its mmap threshold above them at the first free), cannot go back with a
// heap's top, and stay resident until the trim the service runs once a second gives the free
// pages of every arena back. The threads start before the first measure and stay until the last,
// so their stacks count in neither. In a new process of the test program.
TEST(ServiceProcessMemory, TheTrimGivesTheFreedBuffersOfEveryArenaBack) {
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
        std::mutex mutex;
        std::vector<void*> leftovers;
        {
            thread_gang_t gang(kThreads, [&] {
                std::vector<char*> buffers;
                std::vector<void*> small;
                for (int i = 0; i < kBuffersPerThread; ++i) {
                    buffers.push_back(static_cast<char*>(std::malloc(kBuffer)));
                    std::memset(buffers.back(), i + 1, kBuffer);
                    small.push_back(std::malloc(256));
                }
                for (char* buffer : buffers) {
                    asm volatile("" : : "r"(buffer) : "memory");
                    std::free(buffer);
                }
                std::lock_guard<std::mutex> lock(mutex);
                leftovers.insert(leftovers.end(), small.begin(), small.end());
            });
            const double start = resident_mib();
            gang.work();
            const double freed = resident_mib() - start;
            // 128 MiB were filled: most of it is still resident, freed.
            EXPECT_GT(freed, 64.0);
            ReleaseFreeMemory();
            // What stays: the pages that hold the leftovers, and at most a page of each buffer where
            // pages are larger than 4 KiB.
            EXPECT_LT(resident_mib() - start, freed / 4)
                << "before the trim: " << freed << " MiB above the start";
        }
        for (void* block : leftovers) {
            std::free(block);
        }
    });
}

}  // namespace
