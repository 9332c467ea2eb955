// CPipeInteraction: a reader thread that cuts what arrives on an input pipe into lines and
// hands them to a line handler, and a writer of text to an output pipe. The agent's command
// loop runs one over its standard input and output (mtl_pipe_stream.h):
//
//   CWritablePipeInteraction pipes(stdio, stdio, [](std::string& reply, std::vector<std::string>& lines) {
//       ... take the lines ...
//       return false;               // true: `reply` is written back to the output pipe
//   });
//   pipes.write_line("PID: 42");
//   pipes.Stop();                   // ends the reader, then hands over what input is ready
//
// A line ends at a line feed or a NUL byte (neither is kept); a carriage return stays in the
// line; empty lines are skipped; the bytes that arrive before the end of input are a last
// line even without a terminator. Input is read in blocks, and what follows a line stays
// buffered for the next one, so a long line costs a few system calls per block, not per byte;
// the reader reads more only when no complete line is buffered, and hands over every complete
// line it holds at once (a command and its arguments line in one step). It reads into a block
// it keeps, never cleared first; a line longer than a block keeps its full blocks as they are
// and is copied once, into a string of its size, when its end arrives. At the end of input the
// reader thread ends. The thread "pipe interaction" polls the input at least every 1000 ms
// and is woken at once by Stop.
//
// Thread-safety: the reader thread is the only reader; Write and write_line belong to one
// thread in CPipeInteraction and to any thread in CWritablePipeInteraction. The line handler
// runs on the reader thread. Not copyable.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/threads/async_pipe.h"
#include "CommonLib/threads/pipe_interrupt.h"
#include "CommonLib/threads/thread.h"
#include "agents/framework/agent_profile.h"

namespace KAVOR_AGENT_NAMESPACE {
namespace KAVOR_AGENT_MTL_NAMESPACE {
namespace interaction {

class CPipeInteraction {
public:
    // (reply, lines): the complete lines read so far, in their order, none empty; the handler
    // may take them (move them away). A true result writes `reply`.
    using line_handler_t = std::function<bool(std::string& reply, std::vector<std::string>& lines)>;

    // The two pipes may be one object (the agent's standard input and output). Starts the
    // reader thread.
    CPipeInteraction(boost::shared_ptr<posix::CAsyncPipe> output, boost::shared_ptr<posix::CAsyncPipe> input,
                     line_handler_t handler);
    // Stop; a failure is logged as "Failed to stop CPipeInteraction."; never throws.
    virtual ~CPipeInteraction();
    CPipeInteraction(const CPipeInteraction&) = delete;
    CPipeInteraction& operator=(const CPipeInteraction&) = delete;

    // Writes the whole text to the output pipe, waiting while the pipe is full. A pipe error
    // (posix::errno_exc_t, errno 32 for a reader that has gone) propagates.
    virtual void Write(const std::string& text);
    // The text and a line feed (one write for a line shorter than a block).
    virtual void write_line(const std::string& text);

    // Ends the reader thread (21 days at most), then hands the complete lines that can be read
    // at once to the handler, ignoring its answer. Safe to call more than once.
    void Stop();

protected:
    // The complete lines that are buffered, or once none is, those of the next read, into
    // `lines` (cleared first): true when it holds one; false at the end of input and, once
    // stopping, when no complete line is ready.
    bool ReadLines(std::vector<std::string>& lines);
    // Guards the output pipe in CWritablePipeInteraction.
    std::mutex write_mutex_;

private:
    void ThreadProc();
    void write_bytes(const char* data, size_t size);
    // Waits until the input is readable or has hung up, or Stop was called.
    void wait_for_data();
    // Moves the next terminated line out of the buffer; false when none is complete.
    bool take_buffered_line(std::string& line);
    // The line that ends before block_[to]: the pieces, then block_[start_, to).
    std::string take_line(size_t to);
    // One non-blocking read into the block's room (a fresh block once a long line fills it): the
    // count, 0 at the end of input, -1 when nothing is there.
    int64_t read_block();
    // The "Output: " line of the unsecure protocol logging, when it is switched on.
    static void log_line(const std::string& line);

    boost::shared_ptr<posix::CAsyncPipe> output_;
    boost::shared_ptr<posix::CAsyncPipe> input_;
    line_handler_t handler_;
    std::atomic<bool> stop_{false};
    posix::CPipeInterrupt wake_;
    // A block of a line longer than one block, with the line's bytes in [begin, end).
    struct piece_t {
        std::unique_ptr<char[]> bytes;
        size_t begin;
        size_t end;
    };
    // Used by the reader thread, then by Stop once the thread has ended. The bytes read are
    // block_[0, end_); the rest of the block is room for the next read. A line that outgrows the
    // block leaves its earlier blocks in pieces_, untouched until it is complete.
    std::unique_ptr<char[]> block_;
    size_t end_ = 0;
    size_t start_ = 0;    // first byte not yet handed out
    size_t scanned_ = 0;  // bytes before this hold no terminator
    std::vector<piece_t> pieces_;
    bool end_of_input_ = false;
    bool drained_ = false;  // the last read took less than the room it had
    // Declared last: started once everything above exists.
    boost::shared_ptr<synch::thread_t> thread_;
};

// CPipeInteraction whose writes hold a mutex, so writes from several threads never interleave.
class CWritablePipeInteraction : public CPipeInteraction {
public:
    using CPipeInteraction::CPipeInteraction;
    ~CWritablePipeInteraction() override;

    void Write(const std::string& text) override;
    void write_line(const std::string& text) override;
};

}  // namespace interaction
}  // namespace KAVOR_AGENT_MTL_NAMESPACE
}  // namespace KAVOR_AGENT_NAMESPACE
