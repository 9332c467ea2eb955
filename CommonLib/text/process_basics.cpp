#include "CommonLib/text/process_basics.h"

#include <cstdlib>
#include <memory>

#include <cxxabi.h>
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include <boost/chrono.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

namespace util {

pid_t get_current_pid() {
    return ::getpid();
}

uint64_t get_current_thread_id() {
    return static_cast<uint64_t>(::pthread_self());
}

uint32_t get_tick_count() {
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    const uint64_t ms = static_cast<uint64_t>(tv.tv_sec) * 1000u + static_cast<uint64_t>(tv.tv_usec) / 1000u;
    return static_cast<uint32_t>(ms);
}

}  // namespace util

namespace synch {

void sleep_ms(int32_t ms) {
    if (ms <= 0) {
        return;
    }
    // A private condition variable nobody signals: the timed wait is both the sleep and an
    // interruption point, and the loop makes spurious wake-ups harmless.
    boost::mutex mutex;
    boost::condition_variable cv;
    const auto deadline = boost::chrono::steady_clock::now() + boost::chrono::milliseconds(ms);
    boost::unique_lock<boost::mutex> lock(mutex);
    while (boost::chrono::steady_clock::now() < deadline) {
        cv.wait_until(lock, deadline);
    }
}

}  // namespace synch

std::string DemangleTypeName(const char* mangled) {
    if (mangled == nullptr) {
        return std::string();
    }
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                               std::free);
    if (status != 0 || !out) {
        return mangled;
    }
    return out.get();
}
