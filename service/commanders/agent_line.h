// The lines of the agent line protocol as the service reads them from an agent's output: "\r"
// dropped, "\n" or a NUL byte ends a line, a line only when at least one character was stored,
// and in addition whether the stream has ended, so that a reader can tell an empty line from an
// agent that has gone.
//
// The output of an agent process is read in blocks through agent_output_dev_t: one read(2) takes
// what the pipe holds, and what follows a line stays buffered for the next line or read:
//
//   const auto output = commanders::detail::ReadInBlocks(child->GetIoDev());
//   std::string line;
//   bool ended = false;
//   while (commanders::detail::read_agent_line(*output, line, ended)) { ... }
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/io_dev.h"

namespace posix {
class CPipe;
}  // namespace posix

namespace commanders {
namespace detail {

// A device over an agent's output pipe whose reads take whole blocks from the pipe. Its reads
// give the buffered bytes first, then read the pipe for the rest as the device beneath does;
// writes go to the device beneath (the agent's input). Whoever waits on the pipe's descriptor
// must first look at buffered(): bytes read ahead are no longer in the pipe. One thread reads at a
// time, as on the device beneath.
class agent_output_dev_t : public io::io_dev_t {
public:
    agent_output_dev_t(boost::shared_ptr<io::io_dev_t> device, boost::shared_ptr<posix::CPipe> pipe);

    uint64_t read(void* buffer, uint64_t size) override;
    uint64_t write(const void* buffer, uint64_t size) override;

    // One line as read_agent_line reads it, the buffered bytes first, then one block read at a
    // time. Pipe errors pass through with the trace line "Failed to read from pipe. Data size:
    // [<block size>].".
    bool read_line(std::string& line, bool& ended);
    // The bytes read from the pipe that no reader has taken yet.
    size_t buffered() const { return end_ - start_; }

private:
    // One read(2) of what the pipe holds into the emptied buffer; false at the end of the stream
    // or when the pipe was interrupted.
    bool fill();

    boost::shared_ptr<io::io_dev_t> device_;
    boost::shared_ptr<posix::CPipe> pipe_;
    std::string buffer_;  // the bytes [start_, end_) are read and not yet taken
    size_t start_ = 0;
    size_t end_ = 0;
};

// `device` read in blocks when it is a device over a pipe (a child process's standard output or
// error), else `device` itself.
boost::shared_ptr<io::io_dev_t> ReadInBlocks(const boost::shared_ptr<io::io_dev_t>& device);

// True when a line of at least one character was read into `line`. `ended` is set when a read
// returned nothing (the end of the stream, or an interrupted pipe). On an agent_output_dev_t the
// line comes from its blocks; on any other device one byte is read at a time, so that nothing
// after the line end is taken from it. Device errors pass through.
bool read_agent_line(io::io_dev_t& dev, std::string& line, bool& ended);

}  // namespace detail
}  // namespace commanders
