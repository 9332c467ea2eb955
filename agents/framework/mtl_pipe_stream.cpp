#include "agents/framework/mtl_pipe_stream.h"

#include <semaphore.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/threads/trigger_sink.h"
#include "agents/framework/agent_log_sections.h"

namespace KAVOR_AGENT_NAMESPACE {
namespace KAVOR_AGENT_MTL_NAMESPACE {
namespace interaction {
namespace detail {

struct line_slot_t {
    line_slot_t() { ::sem_init(&line_available, 0, 0); }
    ~line_slot_t() { ::sem_destroy(&line_available); }
    line_slot_t(const line_slot_t&) = delete;
    line_slot_t& operator=(const line_slot_t&) = delete;

    // Under mutex: a true loop_waiting becomes false, and the caller posts line_available once it
    // has let go of the mutex.
    bool take_waiter() {
        const bool waiting = loop_waiting;
        loop_waiting = false;
        return waiting;
    }
    void wake_loop() { ::sem_post(&line_available); }

    std::mutex mutex;
    // Posted for the loop waiting in ReadMessage: lines handed over, closing, termination. A
    // semaphore, not a condition variable: the woken loop takes the mutex as any locker does,
    // not marked as contended, so a command's hand-over costs it no system call besides its
    // wait. At most one post is outstanding (loop_waiting).
    sem_t line_available;
    bool loop_waiting = false;  // guarded by mutex
    std::condition_variable line_taken;
    // The lines of the reader's last hand-over that the loop has not taken yet, oldest first;
    // the reader hands over again only once they are all taken. Guarded by mutex.
    std::deque<std::string> pending;
    bool closing = false;  // guarded by mutex
    // The termination port has completed; kept here so that the two sides never ask the port
    // (whose locks the sink below holds) while they hold the mutex.
    bool terminated = false;  // guarded by mutex
};

}  // namespace detail
namespace {

const char kName[] = "MTLPipeStream";

// How long the loop looks for the next command before it sleeps.
constexpr std::chrono::microseconds kSpinBeforeSleep{50};

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// True when `semaphore` was posted within kSpinBeforeSleep, taken without a system call. A
// caller's next command often follows the answer within tens of microseconds, and waking a
// sleeping thread is the dearest step of a round trip. On a single processor the spin would
// only hold up the reader, so there it returns false at once.
bool take_post_spinning(sem_t& semaphore) {
    static const bool worthwhile = std::thread::hardware_concurrency() > 1;
    if (!worthwhile) {
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + kSpinBeforeSleep;
    do {
        for (int i = 0; i < 64; ++i) {
            if (::sem_trywait(&semaphore) == 0) {
                return true;
            }
            cpu_relax();
        }
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

class termination_sink_t : public synch::trigger_sink_t {
public:
    explicit termination_sink_t(std::shared_ptr<detail::line_slot_t> slot) : slot_(std::move(slot)) {}

    void OnTriggered(bool state) override {
        if (!state) {
            return;
        }
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(slot_->mutex);
            slot_->terminated = true;
            slot_->line_taken.notify_all();
            wake = slot_->take_waiter();
        }
        if (wake) {
            slot_->wake_loop();
        }
    }

private:
    const std::shared_ptr<detail::line_slot_t> slot_;
};

}  // namespace

CMTLPipeStream::CMTLPipeStream(boost::shared_ptr<posix::CAsyncPipe> output,
                               boost::shared_ptr<posix::CAsyncPipe> input,
                               boost::shared_ptr<synch::completion_port_t> termination_port) try
    : slot_(std::make_shared<detail::line_slot_t>()),
      port_(std::move(termination_port)),
      pipes_(std::move(output), std::move(input),
             [this](std::string& reply, std::vector<std::string>& lines) { return PutLines(reply, lines); }) {
    port_->attach_completion_sink(boost::make_shared<termination_sink_t>(slot_));
} catch (const std::exception& e) {
    exc::rethrow_with_trace("Failed to create %1.", kName, e);
}

CMTLPipeStream::~CMTLPipeStream() {
    try {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(slot_->mutex);
            slot_->closing = true;
            slot_->line_taken.notify_all();
            wake = slot_->take_waiter();
        }
        if (wake) {
            slot_->wake_loop();
        }
        pipes_.Stop();
    } catch (const std::exception& e) {
        framework_log().error_with_exception("Failed to destroy %1.", kName, e);
    }
}

std::string CMTLPipeStream::ReadMessage() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(slot_->mutex);
            if (slot_->closing || slot_->terminated) {
                return std::string();
            }
            if (!slot_->pending.empty()) {
                std::string line = std::move(slot_->pending.front());
                slot_->pending.pop_front();
                if (slot_->pending.empty()) {
                    // The reader waits only for the last line of its hand-over to be taken.
                    slot_->line_taken.notify_all();
                }
                return line;
            }
            slot_->loop_waiting = true;
        }
        // Whoever changes what the loop waits for posts once it finds loop_waiting set; a post
        // that lands before the wait lets the wait return at once.
        if (take_post_spinning(slot_->line_available)) {
            continue;
        }
        while (::sem_wait(&slot_->line_available) != 0 && errno == EINTR) {
        }
    }
}

void CMTLPipeStream::WriteMessage(const std::string& text) {
    pipes_.write_line(text);
}

bool CMTLPipeStream::IsStopped() const {
    {
        std::lock_guard<std::mutex> lock(slot_->mutex);
        if (slot_->closing) {
            return true;
        }
    }
    return port_->is_completed();
}

bool CMTLPipeStream::PutLines(std::string&, std::vector<std::string>& lines) {
    std::unique_lock<std::mutex> lock(slot_->mutex);
    slot_->line_taken.wait(lock,
                           [this] { return slot_->pending.empty() || slot_->closing || slot_->terminated; });
    if (slot_->closing || slot_->terminated) {
        return false;
    }
    for (std::string& line : lines) {
        slot_->pending.push_back(std::move(line));
    }
    const bool wake = slot_->take_waiter();
    // Woken after the unlock, the loop finds the mutex free instead of waiting for it once more.
    lock.unlock();
    if (wake) {
        slot_->wake_loop();
    }
    return false;
}

void CMTLPipeStream::WriteLines(const std::string& text) {
    pipes_.Write(text);
}

}  // namespace interaction
}  // namespace KAVOR_AGENT_MTL_NAMESPACE
}  // namespace KAVOR_AGENT_NAMESPACE
