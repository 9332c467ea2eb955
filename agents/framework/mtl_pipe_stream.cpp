#include "agents/framework/mtl_pipe_stream.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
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
    std::mutex mutex;
    std::condition_variable line_available;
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

class termination_sink_t : public synch::trigger_sink_t {
public:
    explicit termination_sink_t(std::shared_ptr<detail::line_slot_t> slot) : slot_(std::move(slot)) {}

    void OnTriggered(bool state) override {
        if (!state) {
            return;
        }
        std::lock_guard<std::mutex> lock(slot_->mutex);
        slot_->terminated = true;
        slot_->line_taken.notify_all();
        slot_->line_available.notify_all();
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
        {
            std::lock_guard<std::mutex> lock(slot_->mutex);
            slot_->closing = true;
            slot_->line_taken.notify_all();
            slot_->line_available.notify_all();
        }
        pipes_.Stop();
    } catch (const std::exception& e) {
        framework_log().error_with_exception("Failed to destroy %1.", kName, e);
    }
}

std::string CMTLPipeStream::ReadMessage() {
    std::unique_lock<std::mutex> lock(slot_->mutex);
    slot_->line_available.wait(
        lock, [this] { return !slot_->pending.empty() || slot_->closing || slot_->terminated; });
    if (slot_->closing || slot_->terminated) {
        return std::string();
    }
    std::string line = std::move(slot_->pending.front());
    slot_->pending.pop_front();
    if (slot_->pending.empty()) {
        // The reader waits only for the last line of its hand-over to be taken.
        slot_->line_taken.notify_all();
    }
    return line;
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
    // Woken after the unlock, the loop finds the mutex free instead of waiting for it once more.
    lock.unlock();
    slot_->line_available.notify_all();
    return false;
}

void CMTLPipeStream::WriteLines(const std::string& text) {
    pipes_.Write(text);
}

}  // namespace interaction
}  // namespace KAVOR_AGENT_MTL_NAMESPACE
}  // namespace KAVOR_AGENT_NAMESPACE
