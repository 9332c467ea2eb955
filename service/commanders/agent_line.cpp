/*
 * Splits an agent's output into lines, either from a 64 KiB block buffer or byte by byte from a
 * plain device. ReadInBlocks decides which: it wraps a device that has a read pipe and hands back
 * any other as it is. read_agent_line then finds out by a cast which kind it was given. Line reads
 * and raw reads of the wrapper share one window, start_ to end_, so they can be mixed without
 * losing or repeating bytes.
 */
#include "service/commanders/agent_line.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/threads/pipe.h"
#include "CommonLib/threads/pipe_io_dev.h"

namespace commanders {
namespace detail {
namespace {

// A pipe's worth: an answer line of the protocol takes one read, a large one a few per block.
constexpr size_t kBlockSize = 64 * 1024;

using pipe_dev_t = io::TPipeIoDev<boost::shared_ptr<posix::CPipe>>;

}  // namespace

agent_output_dev_t::agent_output_dev_t(boost::shared_ptr<io::io_dev_t> device,
                                       boost::shared_ptr<posix::CPipe> pipe)
    : device_(std::move(device)), pipe_(std::move(pipe)) {}

uint64_t agent_output_dev_t::read(void* buffer, uint64_t size) {
    const uint64_t taken = std::min<uint64_t>(size, buffered());
    std::memcpy(buffer, buffer_.data() + start_, static_cast<size_t>(taken));
    start_ += static_cast<size_t>(taken);
    // A request the buffer can meet in full never reaches the device, so it cannot block. With 4
    // bytes buffered and 10 asked for, 4 are copied and the device is asked for the other 6.
    if (taken == size) {
        return taken;
    }
    return taken + device_->read(static_cast<char*>(buffer) + taken, size - taken);
}

uint64_t agent_output_dev_t::write(const void* buffer, uint64_t size) {
    return device_->write(buffer, size);
}

bool agent_output_dev_t::fill() {
    // Emptied before the read, so an exception leaves nothing buffered rather than stale bytes.
    // This discards the window, so call it only once everything in it is taken, as read_line does.
    start_ = end_ = 0;
    // Sized once: a read fills it without clearing it first.
    if (buffer_.size() < kBlockSize) {
        buffer_.resize(kBlockSize);
    }
    try {
        end_ = static_cast<size_t>(pipe_->ReadSome(&buffer_[0], static_cast<int64_t>(kBlockSize)));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to read from pipe. Data size: [%1].", util::to_string(kBlockSize), e);
    }
    return end_ > 0;
}

bool agent_output_dev_t::read_line(std::string& line, bool& ended) {
    line.clear();
    ended = false;
    for (;;) {
        // A line may span blocks: "ab" at the end of one and "c\n" at the start of the next give
        // "abc". At the end of the stream an unterminated rest is still returned, with `ended`
        // set, so true does not mean that more will follow.
        if (start_ == end_ && !fill()) {
            ended = true;
            return !line.empty();
        }
        const char* const begin = buffer_.data() + start_;
        const char* const stop = buffer_.data() + end_;
        const char* const feed = static_cast<const char*>(std::memchr(begin, '\n', stop - begin));
        const char* const limit = feed != nullptr ? feed : stop;
        // Searched only up to the line feed, so whichever terminator comes first ends the line.
        const char* const nul = static_cast<const char*>(std::memchr(begin, '\0', limit - begin));
        const char* const terminator = nul != nullptr ? nul : feed;
        const char* const part_end = terminator != nullptr ? terminator : stop;
        // Carriage returns are dropped wherever they stand.
        for (const char* from = begin; from != part_end;) {
            const char* const cr = static_cast<const char*>(std::memchr(from, '\r', part_end - from));
            const char* const to = cr != nullptr ? cr : part_end;
            line.append(from, to);
            from = cr != nullptr ? cr + 1 : part_end;
        }
        start_ = static_cast<size_t>(part_end - buffer_.data());
        if (terminator != nullptr) {
            // Steps over the terminator. From "ab\r\ncd" the line is "ab" and "cd" stays buffered.
            ++start_;
            return !line.empty();
        }
    }
}

boost::shared_ptr<io::io_dev_t> ReadInBlocks(const boost::shared_ptr<io::io_dev_t>& device) {
    const auto* pipes = dynamic_cast<const pipe_dev_t*>(device.get());
    // A null `device` also ends here, as the cast of a null pointer gives null.
    if (pipes == nullptr || !pipes->get_read_pipe()) {
        return device;
    }
    return boost::make_shared<agent_output_dev_t>(device, pipes->get_read_pipe());
}

bool read_agent_line(io::io_dev_t& dev, std::string& line, bool& ended) {
    if (auto* blocks = dynamic_cast<agent_output_dev_t*>(&dev)) {
        return blocks->read_line(line, ended);
    }
    line.clear();
    ended = false;
    for (;;) {
        char c = 0;
        // One byte per read: nothing after the line end may be taken from the device.
        if (dev.read(&c, 1) != 1) {
            ended = true;
            break;
        }
        if (c == '\n' || c == '\0') {
            break;
        }
        if (c != '\r') {
            line.push_back(c);
        }
    }
    return !line.empty();
}

}  // namespace detail
}  // namespace commanders
