// Watches what OpenSSL reports through the info callback of one SSL_CTX's connections (the
// handshakes that finished, the alerts received), and keeps the SSL object of its first finished
// handshake, so that a test can make that end start something of the protocol (SSL_renegotiate)
// and wait until the peer's answer arrived:
//
//   test_support::tls_event_watch_t watch(context.Get(), test_support::tls_event_watch_t::kHandshakeDone);
//   ... the handshake ...
//   SSL_renegotiate(watch.ssl());                  // while no thread uses the object
//   EXPECT_TRUE(watch.wait_for(2));                // the second handshake finished
//
// The message callback is not used: the handshake's information collector takes it over. One
// watch at a time per process: the callback carries no user pointer, so the watch is reached
// through a process-wide pointer, set before the handshake and cleared after the connection's
// threads ended.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace test_support {

class tls_event_watch_t {
public:
    // What is counted: a finished handshake, or a received alert of that description.
    static constexpr int kHandshakeDone = -1;

    tls_event_watch_t(SSL_CTX* context, int event) : event_(event) {
        current() = this;
        SSL_CTX_set_info_callback(context, &on_info);
    }
    ~tls_event_watch_t() { current() = nullptr; }
    tls_event_watch_t(const tls_event_watch_t&) = delete;
    tls_event_watch_t& operator=(const tls_event_watch_t&) = delete;

    SSL* ssl() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return ssl_;
    }
    // Whether `count` events were seen within a minute (a watchdog, not a timing check).
    bool wait_for(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return seen_ >= count; });
    }

private:
    static tls_event_watch_t*& current() {
        static tls_event_watch_t* watch = nullptr;
        return watch;
    }
    static void on_info(const SSL* ssl, int where, int ret) {
        tls_event_watch_t* watch = current();
        if (watch == nullptr) {
            return;
        }
        const bool done = (where & SSL_CB_HANDSHAKE_DONE) != 0;
        const bool counted = watch->event_ == kHandshakeDone
                                 ? done
                                 : (where & SSL_CB_READ_ALERT) != 0 && (ret & 0xff) == watch->event_;
        const std::lock_guard<std::mutex> lock(watch->mutex_);
        if (done && watch->ssl_ == nullptr) {
            watch->ssl_ = const_cast<SSL*>(ssl);
        }
        if (counted) {
            ++watch->seen_;
            watch->changed_.notify_all();
        }
    }

    const int event_;
    std::mutex mutex_;
    std::condition_variable changed_;
    SSL* ssl_ = nullptr;
    int seen_ = 0;
};

}  // namespace test_support
