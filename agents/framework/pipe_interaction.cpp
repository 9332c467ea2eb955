#include "agents/framework/pipe_interaction.h"

#include <poll.h>

#include <cstring>
#include <exception>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/threads/descriptor_poll.h"
#include "CommonLib/threads/errno_exc.h"
#include "agents/framework/agent_config.h"
#include "agents/framework/agent_log_sections.h"

namespace KAVOR_AGENT_NAMESPACE {
namespace KAVOR_AGENT_MTL_NAMESPACE {
namespace interaction {
namespace {

const char kName[] = "CPipeInteraction";
constexpr int kJoinLimitMs = 1814400000;  // 21 days
constexpr int64_t kPollMs = 1000;
// One pipe's worth: a command line of the protocol is far shorter, a large answer takes a
// few blocks.
constexpr size_t kBlockSize = 64 * 1024;
// Consumed bytes are dropped from the buffer's front once they reach this much.
constexpr size_t kCompactAt = kBlockSize;

void throw_poll_errno(int code) {
    throw posix::errno_exc_t("Failed to poll pipe", code);
}

}  // namespace

CPipeInteraction::CPipeInteraction(boost::shared_ptr<posix::CAsyncPipe> output,
                                   boost::shared_ptr<posix::CAsyncPipe> input, line_handler_t handler)
    : output_(std::move(output)), input_(std::move(input)), handler_(std::move(handler)) {
    thread_ =
        boost::make_shared<synch::thread_t>([this](void*) { ThreadProc(); }, nullptr, "pipe interaction");
}

CPipeInteraction::~CPipeInteraction() {
    try {
        Stop();
    } catch (const std::exception& e) {
        framework_log().error_with_exception("Failed to stop %1.", kName, e);
    }
}

void CPipeInteraction::Write(const std::string& text) {
    write_bytes(text.data(), text.size());
}

void CPipeInteraction::write_line(const std::string& text) {
    if (text.size() < kBlockSize) {
        // One system call for a protocol line; a long answer is not copied for its line feed.
        std::string line;
        line.reserve(text.size() + 1);
        line.append(text).push_back('\n');
        write_bytes(line.data(), line.size());
        return;
    }
    write_bytes(text.data(), text.size());
    write_bytes("\n", 1);
}

void CPipeInteraction::write_bytes(const char* data, size_t size) {
    while (size > 0) {
        const int64_t written = output_->Write(data, static_cast<int64_t>(size));
        if (written == 0) {
            // Full (or interrupted): wait for room instead of spinning on the descriptor.
            output_->WaitForWrite(kPollMs);
            continue;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

void CPipeInteraction::Stop() {
    stop_.store(true);
    wake_.Interrupt();
    if (thread_) {
        thread_->wait(kJoinLimitMs);
    }
    // The reader has ended: what is ready now still reaches the handler, which may drop it.
    std::string reply;
    std::vector<std::string> lines;
    while (ReadLines(lines)) {
        for (const std::string& line : lines) {
            log_line(line);
        }
        handler_(reply, lines);
    }
}

void CPipeInteraction::ThreadProc() {
    try {
        std::string reply;
        std::vector<std::string> lines;
        while (!stop_.load()) {
            if (!ReadLines(lines)) {
                if (end_of_input_ && start_ == end_) {
                    return;
                }
                continue;
            }
            for (const std::string& line : lines) {
                log_line(line);
            }
            if (handler_(reply, lines)) {
                Write(reply);
                reply.clear();
            }
        }
    } catch (const std::exception& e) {
        framework_log().error_exception(e);
    }
}

void CPipeInteraction::log_line(const std::string& line) {
    if (SAgentConfig::instance().IsUnsecureMtlLogging()) {
        framework_log().warning("Output: " + line);
    }
}

bool CPipeInteraction::ReadLines(std::vector<std::string>& lines) {
    lines.clear();
    for (;;) {
        std::string line;
        while (take_buffered_line(line)) {
            if (!line.empty()) {
                lines.push_back(std::move(line));
            }
            line.clear();
        }
        if (!lines.empty()) {
            return true;
        }
        if (end_of_input_) {
            // The bytes before the end are a last line, terminator or not.
            if (start_ < end_) {
                lines.emplace_back(buffer_, start_, end_ - start_);
            }
            start_ = scanned_ = end_ = 0;
            return !lines.empty();
        }
        // Read first and poll only when nothing is there: a flowing pipe costs one call a block.
        // A read that took less than a block emptied the pipe: between commands (no part of a
        // line waiting) the next read waits first instead of failing once before it does; inside
        // a long line the writer is most likely adding more already.
        if (drained_ && start_ == end_) {
            drained_ = false;
            wait_for_data();
        }
        const int64_t count = read_block();
        if (count == 0) {
            end_of_input_ = true;
        } else if (count < 0) {
            if (stop_.load()) {
                return false;
            }
            wait_for_data();
        } else {
            drained_ = static_cast<size_t>(count) < kBlockSize;
        }
    }
}

bool CPipeInteraction::take_buffered_line(std::string& line) {
    const char* const begin = buffer_.data();
    const char* const end = begin + end_;
    const char* const from = begin + scanned_;
    const char* const feed = static_cast<const char*>(std::memchr(from, '\n', end - from));
    const char* const limit = feed != nullptr ? feed : end;
    const char* const nul = static_cast<const char*>(std::memchr(from, '\0', limit - from));
    const char* const terminator = nul != nullptr ? nul : feed;
    if (terminator == nullptr) {
        scanned_ = end_;
        return false;
    }
    const size_t length = static_cast<size_t>(terminator - begin) - start_;
    const size_t rest = static_cast<size_t>(end - terminator) - 1;
    if (start_ == 0 && length > kBlockSize && rest <= kBlockSize) {
        // A long line that fills the buffer: hand the buffer itself over and keep the few bytes
        // after it, instead of copying the line.
        std::string after(terminator + 1, rest);
        line.swap(buffer_);
        line.resize(length);
        buffer_.swap(after);
        end_ = rest;
        start_ = scanned_ = 0;
        return true;
    }
    line.assign(begin + start_, length);
    start_ = scanned_ = start_ + length + 1;
    return true;
}

int64_t CPipeInteraction::read_block() {
    if (start_ >= kCompactAt || start_ == end_) {
        std::memmove(&buffer_[0], buffer_.data() + start_, end_ - start_);
        end_ -= start_;
        scanned_ -= start_;
        start_ = 0;
    }
    // Grown only when a long line needs it: a resize fills the new room with zeros.
    if (buffer_.size() < end_ + kBlockSize) {
        buffer_.resize(end_ + kBlockSize);
    }
    const int64_t count = input_->Read(&buffer_[end_], static_cast<int64_t>(kBlockSize));
    end_ += static_cast<size_t>(count > 0 ? count : 0);
    return count;
}

void CPipeInteraction::wait_for_data() {
    pollfd entries[2] = {};
    entries[0].fd = input_->GetReadFd();
    entries[0].events = POLLIN;
    entries[1].fd = wake_.GetReadFd();
    entries[1].events = POLLIN;
    while (!stop_.load()) {
        entries[0].revents = entries[1].revents = 0;
        if (!posix::poll_descriptors(throw_poll_errno, entries, 2, kPollMs)) {
            continue;
        }
        posix::check_poll_events(entries[0]);
        // Readable, or hung up: the read that follows tells data from the end of input.
        if ((entries[0].revents & (POLLIN | POLLHUP)) != 0 || entries[1].revents != 0) {
            return;
        }
    }
}

CWritablePipeInteraction::~CWritablePipeInteraction() {
    try {
        Stop();
    } catch (const std::exception& e) {
        framework_log().error_with_exception("Failed to stop %1.", kName, e);
    }
}

void CWritablePipeInteraction::Write(const std::string& text) {
    std::lock_guard<std::mutex> lock(write_mutex_);
    CPipeInteraction::Write(text);
}

void CWritablePipeInteraction::write_line(const std::string& text) {
    std::lock_guard<std::mutex> lock(write_mutex_);
    CPipeInteraction::write_line(text);
}

}  // namespace interaction
}  // namespace KAVOR_AGENT_MTL_NAMESPACE
}  // namespace KAVOR_AGENT_NAMESPACE
