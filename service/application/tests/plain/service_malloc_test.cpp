// The service's malloc settings against glibc's own malloc: built without the sanitizers, whose
// allocator takes its place (service/CMakeLists.txt).
#include <malloc.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Twice as many threads as the cap that allocate and free at once, as sessions do: without the
// cap glibc gives each thread that meets another in its arena one of its own (65 arenas for the
// 64 threads here, on 15 cores; fewer where few threads run at once). With it there are at most
// kServiceMallocArenas. In a new process of the test program, as glibc fixes its limit for good
// once a process has more than eight arenas.
TEST(ServiceProcessMemory, ThreadsAllocatingAtOnceShareTheCappedArenas) {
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

}  // namespace
