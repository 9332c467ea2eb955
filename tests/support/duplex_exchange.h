// Both ends of one connection writing a long pseudo-random stream to each other at once, each end
// reading what the other writes beside its own writing and checking it byte for byte: the load
// under which a reader that waits behind its own writer (whose socket is full because the peer
// does not read) deadlocks the two peers.
//
//   test_support::make_socket_buffers_small(fd);           // before the connection carries data
//   test_support::duplex_end_t a{write_a, read_a};         // read: at least one byte, at most n
//   const std::string failure = test_support::exchange_both_ways(a, b, 64 << 20, cut);
//
// The exchange runs one writer and one reader thread per end. The first failure (or the watchdog:
// no end after kDuplexExchangeLimit) calls `cut` once, which must end every wait of the four
// threads (close or shut down both sockets); the exchange then joins them and returns the first
// failure's text, "" when every byte arrived in order. The four threads block SIGPIPE, so that a
// write to a socket that `cut` shut down fails instead of ending the process; the process's
// disposition stays as it is.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// Generous beside the few seconds an exchange of 64 MiB each way takes on a loaded machine under
// ThreadSanitizer: reaching it means the ends wait for each other.
constexpr std::chrono::seconds kDuplexExchangeLimit{600};

// The same bytes for the same seed on every run (xorshift64*), and transfer sizes from a second
// generator, so that the record boundaries differ from the read boundaries.
class seeded_stream_t {
public:
    explicit seeded_stream_t(uint64_t seed) : bytes_(mix(seed)), sizes_(mix(seed ^ 0xA5A5A5A5u)) {}

    void fill(uint8_t* out, size_t n) {
        size_t i = 0;
        for (; i < n && left_ != 0; ++i) {
            out[i] = static_cast<uint8_t>(word_);
            word_ >>= 8;
            --left_;
        }
        // Whole words at once: the tests run unoptimised under the sanitizers.
        for (; n - i >= 8; i += 8) {
            const uint64_t word = next(bytes_);
            std::memcpy(out + i, &word, 8);
        }
        for (; i < n; ++i) {
            if (left_ == 0) {
                word_ = next(bytes_);
                left_ = 8;
            }
            out[i] = static_cast<uint8_t>(word_);
            word_ >>= 8;
            --left_;
        }
    }
    // 1 to `limit` bytes.
    size_t next_size(size_t limit) { return 1 + static_cast<size_t>(next(sizes_) % limit); }

private:
    static uint64_t mix(uint64_t seed) { return seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull; }
    static uint64_t next(uint64_t& state) {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }

    uint64_t bytes_;
    uint64_t sizes_;
    uint64_t word_ = 0;
    int left_ = 0;
};

// The smallest send buffer the kernel grants (it raises a request of 1 to its minimum, 4608 bytes)
// and a small receive buffer (a request of 32 KiB, which the kernel doubles), so that a writer whose
// peer does not read blocks after some 70 KiB. The receive buffer is not at its minimum too: below a
// loopback segment (64 KiB) the receiver's window opens only on its delayed acknowledgement, and
// the connection moves some 15 KB/s.
inline void make_socket_buffers_small(int fd) {
    const int send_size = 1;
    const int receive_size = 32 << 10;
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_size, sizeof send_size) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_size, sizeof receive_size) != 0) {
        throw std::runtime_error("setsockopt of the socket buffers failed");
    }
}

struct duplex_end_t {
    // All `n` bytes, or an exception.
    std::function<void(const uint8_t* data, size_t n)> write;
    // At least one byte and at most `n`; the count. An exception for a failure or the end.
    std::function<size_t(uint8_t* buffer, size_t n)> read;
};

inline std::string exchange_both_ways(duplex_end_t& a, duplex_end_t& b, size_t total,
                                      const std::function<void()>& cut) {
    std::mutex mutex;
    std::condition_variable changed;
    std::string failure;
    bool was_cut = false;
    int running = 4;
    std::atomic<size_t> progress[2] = {{0}, {0}};  // bytes checked, a to b and b to a

    const auto end_with = [&](const std::string& text) {
        bool cut_now = false;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (!text.empty() && failure.empty()) {
                failure = text;
            }
            if (!text.empty() && !was_cut) {
                was_cut = cut_now = true;
            }
        }
        if (cut_now) {
            cut();
        }
    };
    const auto guarded = [&](const std::string& name, const std::function<void()>& body) {
        return [&, name, body] {
            sigset_t pipe_only;
            sigemptyset(&pipe_only);
            sigaddset(&pipe_only, SIGPIPE);
            ::pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
            try {
                body();
            } catch (const std::exception& e) {
                end_with(name + ": " + e.what());
            }
            const std::lock_guard<std::mutex> lock(mutex);
            --running;
            changed.notify_all();
        };
    };
    const auto writer = [total](duplex_end_t& end, uint64_t seed) {
        seeded_stream_t stream(seed);
        std::vector<uint8_t> chunk(256 << 10);
        for (size_t sent = 0; sent < total;) {
            const size_t size = std::min(stream.next_size(chunk.size()), total - sent);
            stream.fill(chunk.data(), size);
            end.write(chunk.data(), size);
            sent += size;
        }
    };
    const auto reader = [total](duplex_end_t& end, uint64_t seed, std::atomic<size_t>& checked) {
        seeded_stream_t expected(seed);
        seeded_stream_t sizes(seed + 1000);
        std::vector<uint8_t> chunk(64 << 10);
        std::vector<uint8_t> want(chunk.size());
        for (size_t received = 0; received < total;) {
            const size_t got =
                end.read(chunk.data(), std::min(sizes.next_size(chunk.size()), total - received));
            expected.fill(want.data(), got);
            if (std::memcmp(chunk.data(), want.data(), got) != 0) {
                const auto differs = std::mismatch(chunk.begin(), chunk.begin() + got, want.begin());
                throw std::runtime_error(
                    "byte " + std::to_string(received + (differs.first - chunk.begin())) + " differs");
            }
            received += got;
            checked.store(received);
        }
    };

    std::vector<std::thread> threads;
    threads.emplace_back(guarded("first end's writer", [&] { writer(a, 1); }));
    threads.emplace_back(guarded("second end's reader", [&] { reader(b, 1, progress[0]); }));
    threads.emplace_back(guarded("second end's writer", [&] { writer(b, 2); }));
    threads.emplace_back(guarded("first end's reader", [&] { reader(a, 2, progress[1]); }));
    bool ended = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        ended = changed.wait_for(lock, kDuplexExchangeLimit, [&] { return running == 0; });
    }
    if (!ended) {
        end_with("the exchange did not end within " + std::to_string(kDuplexExchangeLimit.count()) +
                 " s: the ends wait for each other (checked " + std::to_string(progress[0].load()) + " and " +
                 std::to_string(progress[1].load()) + " of " + std::to_string(total) + " bytes)");
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return failure;
}

}  // namespace test_support
