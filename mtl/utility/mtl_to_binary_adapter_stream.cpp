#include "mtl/utility/mtl_to_binary_adapter_stream.h"

#include <atomic>
#include <chrono>
#include <string>
#include <utility>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/streams/close_dev.h"
#include "mtl/utility/mtl_frame.h"
#include "mtl/utility/mtl_protocol_exc.h"

namespace mtl {
namespace utility {

namespace {

const char kShortRead[] = "Unable to read data from stream";

const mtl_frame_errors_t& frame_errors() {
    static const mtl_frame_errors_t errors{[](uint64_t) { throw exc::runtime_exc_t(kShortRead); },
                                           [] { throw CMtlProtocolExc("MTL command size more than 1 GB"); },
                                           [] { throw exc::runtime_exc_t(kShortRead); }};
    return errors;
}

// How the frame is named in the lines of its cut: by its length once its length word is whole.
std::string frame_name(uint32_t length) {
    return length == 0 ? std::string("The command frame of unknown length")
                       : "The command frame of " + std::to_string(length) + " bytes";
}

}  // namespace

// What the watcher's cut of the frame being read tells: set by the reading thread, read by the
// watcher's.
struct CMtlToBinaryAdapterStream::frame_state_t {
    frame_budget_t::clock_t::time_point began;
    std::atomic<uint32_t> length{0};     // 0 until the length word is whole
    std::atomic<uint64_t> received{0};   // payload bytes read when its room last grew
    std::atomic<int64_t> allowed_ms{0};  // the time it may take from its first byte
    uint64_t held = 0;                   // this frame's part of held_; the reading thread only
};

CMtlToBinaryAdapterStream::CMtlToBinaryAdapterStream(const boost::shared_ptr<io::io_dev_t>& device,
                                                     boost::shared_ptr<frame_budget_t> budget,
                                                     std::string peer)
    : device_(device),
      stream_(device),
      budget_(std::move(budget)),
      peer_(std::move(peer)),
      hooks_(budget_ ? mtl_frame_hooks_t{[this] { begin_frame(); },
                                         [this](uint32_t length) { announce_frame(length); },
                                         [this](uint32_t length, uint64_t received, uint64_t more) {
                                             admit(length, received, more);
                                         }}
                     : mtl_frame_hooks_t()) {}

CMtlToBinaryAdapterStream::~CMtlToBinaryAdapterStream() {
    watch_.reset();
    release_held();
}

template <typename Read>
auto CMtlToBinaryAdapterStream::read_frame(Read read) {
    if (!budget_) {
        return read();
    }
    try {
        try {
            auto payload = read();
            watch_.reset();
            frame_.reset();
            return payload;
        } catch (const frame_refused_exc_t&) {
            // The frame's room is let go with it (its bytes are gone already), then the rest of it
            // is read past, so that the stream is in step and the session goes on.
            budget_->release(frame_->held);
            held_ -= frame_->held;
            frame_->held = 0;
            skip_mtl_payload(stream_, frame_->length - static_cast<uint32_t>(frame_->received.load()),
                             frame_errors());
            watch_.reset();
            frame_.reset();
            throw;
        }
    } catch (const frame_refused_exc_t&) {
        throw;
    } catch (const std::exception&) {
        // The session ends with a failed read: what its frames hold goes back now, not when the
        // session is done with the stream.
        const bool late = watch_ && watch_->cut();
        watch_.reset();
        release_held();
        if (late) {
            exc::runtime_exc_t cut(
                "%1 from '%2' was not whole within %3 ms of its first byte: the session is cut.",
                frame_name(frame_->length.load()), peer_, frame_->allowed_ms.load());
            frame_.reset();
            throw cut;
        }
        frame_.reset();
        throw;
    }
}

std::string CMtlToBinaryAdapterStream::ReadMessage() {
    // Straight into the text: a command of many megabytes is held once, not twice.
    return read_frame([this] { return read_mtl_frame_text(stream_, frame_errors(), hooks_); });
}

void CMtlToBinaryAdapterStream::WriteMessage(const std::string& text) {
    WriteBinary(text.data(), text.size());
}

void CMtlToBinaryAdapterStream::Flush() {}

std::vector<char> CMtlToBinaryAdapterStream::ReadBinary() {
    return read_frame([this] { return read_mtl_frame(stream_, frame_errors(), hooks_); });
}

void CMtlToBinaryAdapterStream::WriteBinary(const void* data, size_t size) {
    // The answer goes out: the command it answers is done with its frames.
    release_held();
    write_mtl_frame(stream_, data, size);
}

void CMtlToBinaryAdapterStream::begin_frame() {
    frame_ = std::make_shared<frame_state_t>();
    frame_->began = budget_->now();
    const frame_budget_t::deadline_rule_t rule = budget_->deadline_rule();
    frame_->allowed_ms = rule.base.count();
    // The cut closes the device under the blocked read, from the watcher's thread; it keeps what
    // it uses.
    boost::shared_ptr<io::io_dev_t> device = device_;
    std::shared_ptr<frame_state_t> frame = frame_;
    std::string peer = peer_;
    watch_ = budget_->watch(frame_->began + rule.base, [device, frame, peer]() mutable {
        try {
            logging::cli_section().warning(
                "{} from '{}' is not whole {} ms after its first byte: the session is cut.",
                frame_name(frame->length.load()), peer, frame->allowed_ms.load());
        } catch (const std::exception&) {
        }
        io::close_dev_logged(device);
    });
}

void CMtlToBinaryAdapterStream::announce_frame(uint32_t length) {
    frame_->length = length;
    const std::chrono::milliseconds allowed = budget_->deadline_rule().time_for(length);
    frame_->allowed_ms = allowed.count();
    watch_->set_deadline(frame_->began + allowed);
    if (length <= frame_budget_t::kUnbudgetedFrameBytes) {
        return;
    }
    const uint64_t share = budget_->share();
    if (held_ > share || length > share - held_) {
        throw frame_refused_exc_t::beyond_share(length, share, budget_->limit(), held_);
    }
}

void CMtlToBinaryAdapterStream::admit(uint32_t length, uint64_t received, uint64_t more) {
    frame_->received = received;
    if (length <= frame_budget_t::kUnbudgetedFrameBytes) {
        return;
    }
    switch (budget_->try_reserve(more, held_)) {
        case frame_budget_t::refusal_t::kNone:
            held_ += more;
            frame_->held += more;
            return;
        case frame_budget_t::refusal_t::kShare:
            throw frame_refused_exc_t::beyond_share(length, budget_->share(), budget_->limit(), held_);
        case frame_budget_t::refusal_t::kBudget:
            break;
    }
    throw frame_refused_exc_t(length, budget_->limit(), budget_->in_use());
}

void CMtlToBinaryAdapterStream::release_held() {
    if (held_ != 0) {
        budget_->release(held_);
        held_ = 0;
    }
}

bool CMtlToBinaryAdapterStream::SupportsFeature(int) {
    return true;
}

}  // namespace utility
}  // namespace mtl
