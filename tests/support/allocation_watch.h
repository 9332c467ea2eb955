// test_support::allocation_watch_t: the largest single allocation made while a watch lives, on
// any thread, for the tests that show a length read from outside reserves nothing before its
// bytes arrive, and how far the heap's live bytes rose above where they stood when the watch
// began, for the tests that bound what a peer's input costs the process at its peak:
//
//   if (!test_support::kAllocationsWatched) GTEST_SKIP() << "needs the address sanitizer";
//   test_support::allocation_watch_t watch;
//   read_the_record();
//   EXPECT_LT(watch.largest(), 1u << 20);
//   EXPECT_LT(watch.peak_growth(), 4u << 20);
//
// The live bytes count every thread's allocations (the sanitizer's own quarantine of freed
// blocks not included), so a test prepares what it sends before the watch begins.
//
// It rides on the address sanitizer's allocation hooks (the dev and fuzz presets), installed once
// per process; without the sanitizer nothing is watched and largest() stays 0. One watch at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// g++ says so with __SANITIZE_ADDRESS__, clang (the fuzz preset) through __has_feature.
#if !defined(KAVOR_HAVE_ASAN_HOOKS) && defined(__SANITIZE_ADDRESS__)
#define KAVOR_HAVE_ASAN_HOOKS 1
#endif
#if !defined(KAVOR_HAVE_ASAN_HOOKS) && defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAVOR_HAVE_ASAN_HOOKS 1
#endif
#endif

#if defined(KAVOR_HAVE_ASAN_HOOKS)
// The sanitizer runtime calls these around every allocation; declared here as its headers of
// this compiler do not.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

namespace test_support {

#if defined(KAVOR_HAVE_ASAN_HOOKS)
constexpr bool kAllocationsWatched = true;
#else
constexpr bool kAllocationsWatched = false;
#endif

namespace detail {

inline std::atomic<bool> g_allocations_watched{false};
inline std::atomic<size_t> g_largest_allocation{0};
// Bytes allocated minus bytes freed since the hooks were installed (blocks older than that
// make it go below zero when freed: only differences mean anything), and its highest value
// since the current watch began.
inline std::atomic<int64_t> g_live_bytes{0};
inline std::atomic<int64_t> g_peak_live_bytes{0};

inline void note_allocation(const volatile void*, size_t size) {
    const int64_t live = g_live_bytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed) +
                         static_cast<int64_t>(size);
    int64_t peak = g_peak_live_bytes.load(std::memory_order_relaxed);
    while (live > peak && !g_peak_live_bytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    if (g_allocations_watched.load(std::memory_order_relaxed)) {
        size_t seen = g_largest_allocation.load(std::memory_order_relaxed);
        while (size > seen && !g_largest_allocation.compare_exchange_weak(seen, size)) {
        }
    }
}

inline void note_release(const volatile void* p) {
#if defined(KAVOR_HAVE_ASAN_HOOKS)
    g_live_bytes.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(p)),
                           std::memory_order_relaxed);
#else
    (void)p;
#endif
}

// Whether the hooks are in place (installed at the first call).
inline bool install_allocation_hooks() {
#if defined(KAVOR_HAVE_ASAN_HOOKS)
    static const int installed = __sanitizer_install_malloc_and_free_hooks(note_allocation, note_release);
    return installed != 0;
#else
    return false;
#endif
}

}  // namespace detail

class allocation_watch_t {
public:
    allocation_watch_t() : hooked_(detail::install_allocation_hooks()) {
        detail::g_largest_allocation = 0;
        start_live_ = detail::g_live_bytes.load();
        detail::g_peak_live_bytes = start_live_;
        detail::g_allocations_watched = true;
    }
    ~allocation_watch_t() { detail::g_allocations_watched = false; }
    allocation_watch_t(const allocation_watch_t&) = delete;
    allocation_watch_t& operator=(const allocation_watch_t&) = delete;

    // Whether allocations are really watched.
    bool hooked() const { return hooked_; }
    size_t largest() const { return detail::g_largest_allocation.load(); }
    // How far the live heap bytes rose above their value at the watch's start, at their highest.
    size_t peak_growth() const {
        const int64_t growth = detail::g_peak_live_bytes.load() - start_live_;
        return growth > 0 ? static_cast<size_t>(growth) : 0;
    }

private:
    bool hooked_;
    int64_t start_live_ = 0;
};

}  // namespace test_support
