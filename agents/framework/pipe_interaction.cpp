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
// A read is given at least this much room: the block's rest, or a fresh block.
constexpr size_t kMinRead = kBlockSize / 4;

// Uninitialised: reads fill it; one more byte for the end mark of the terminator search.
std::unique_ptr<char[]> new_block() {
    return std::unique_ptr<char[]>(new char[kBlockSize + 1]);
}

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
            if (!pieces_.empty() || start_ < end_) {
                lines.push_back(take_line(end_));
            }
            start_ = scanned_ = end_ = 0;
            return !lines.empty();
        }
        // Read first and poll only when nothing is there: a flowing pipe costs one call a block.
        // A read that took less than it could emptied the pipe: between commands (no part of a
        // line waiting) the next read waits first instead of failing once before it does; inside
        // a long line the writer is most likely adding more already.
        if (drained_ && start_ == end_ && pieces_.empty()) {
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
        }
    }
}

bool CPipeInteraction::take_buffered_line(std::string& line) {
    if (!block_) {
        return false;
    }
    char* const begin = block_.get();
    char* const end = begin + end_;
    // One pass finds the first terminator of either kind: the byte after the read ones is a NUL
    // that stops the search at the end.
    *end = '\0';
    char* const terminator = ::strchrnul(begin + scanned_, '\n');
    if (terminator == end) {
        scanned_ = end_;
        return false;
    }
    line = take_line(static_cast<size_t>(terminator - begin));
    start_ = scanned_ = static_cast<size_t>(terminator - begin) + 1;
    return true;
}

std::string CPipeInteraction::take_line(size_t to) {
    if (pieces_.empty()) {
        return std::string(block_.get() + start_, to - start_);
    }
    // A line longer than a block: its earlier blocks are copied once, into a string of its size.
    size_t size = to - start_;
    for (const piece_t& piece : pieces_) {
        size += piece.end - piece.begin;
    }
    std::string line;
    line.reserve(size);
    for (const piece_t& piece : pieces_) {
        line.append(piece.bytes.get() + piece.begin, piece.end - piece.begin);
    }
    pieces_.clear();
    line.append(block_.get() + start_, to - start_);
    return line;
}

int64_t CPipeInteraction::read_block() {
    if (!block_) {
        block_ = new_block();
    }
    if (start_ == end_) {
        start_ = scanned_ = end_ = 0;
    } else if (kBlockSize - end_ < kMinRead) {
        if (end_ - start_ <= kBlockSize / 2) {
            // The start of a short line moves to the front.
            std::memmove(block_.get(), block_.get() + start_, end_ - start_);
            end_ -= start_;
            scanned_ -= start_;
            start_ = 0;
        } else {
            // Part of a long line: the block is kept as it is, a new one takes the next bytes, so
            // nothing read is copied or cleared before the line is complete.
            pieces_.push_back(piece_t{std::move(block_), start_, end_});
            block_ = new_block();
            start_ = scanned_ = end_ = 0;
        }
    }
    const size_t room = kBlockSize - end_;
    const int64_t count = input_->Read(block_.get() + end_, static_cast<int64_t>(room));
    end_ += static_cast<size_t>(count > 0 ? count : 0);
    drained_ = count > 0 && static_cast<size_t>(count) < room;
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
