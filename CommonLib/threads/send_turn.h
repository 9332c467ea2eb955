// synch::send_turn_t: the turn of one thread at a time to put records, queued under an owner's
// mutex, on a device without that mutex (both TLS devices: OpenSSL runs under a short lock that
// is never held across a socket call):
//
//   synch::send_turn_t turn_;                        // guarded by mutex_
//   synch::send_turn_t::holder_t mine(turn_, mutex_);
//   std::unique_lock<std::mutex> lock(mutex_);
//   turn_.wait_free(lock);                           // or leave the records when turn_.busy()
//   mine.Take();
//   ... unlock, send the queue, lock; mine.Release() once the queue is empty
//
// Every call is made under the owner's mutex, but for the holder's destructor: a holder that
// still has the turn hands it back there, taking the mutex, so that queued records never lack a
// sender on any way out.
#pragma once

#include <condition_variable>
#include <mutex>

namespace synch {

class send_turn_t {
public:
    send_turn_t() = default;
    send_turn_t(const send_turn_t&) = delete;
    send_turn_t& operator=(const send_turn_t&) = delete;

    // A thread has the turn.
    bool busy() const { return busy_; }
    // Until nobody has the turn; `lock` holds the owner's mutex.
    void wait_free(std::unique_lock<std::mutex>& lock) {
        free_.wait(lock, [this] { return !busy_; });
    }

    class holder_t {
    public:
        holder_t(send_turn_t& turn, std::mutex& mutex) : turn_(turn), mutex_(mutex) {}
        ~holder_t() {
            if (held_) {
                const std::lock_guard<std::mutex> lock(mutex_);
                Release();
            }
        }
        holder_t(const holder_t&) = delete;
        holder_t& operator=(const holder_t&) = delete;

        // With nobody at work.
        void Take() {
            turn_.busy_ = true;
            held_ = true;
        }
        void Release() {
            turn_.busy_ = false;
            held_ = false;
            turn_.free_.notify_all();
        }
        bool held() const { return held_; }

    private:
        send_turn_t& turn_;
        std::mutex& mutex_;
        bool held_ = false;
    };

private:
    bool busy_ = false;
    std::condition_variable free_;  // with the owner's mutex: busy_ became false
};

}  // namespace synch
