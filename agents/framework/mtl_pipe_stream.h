// CMTLPipeStream: the agent's command message stream over its standard input and output. A
// message is one line: ReadMessage gives the next input line, WriteMessage writes the text
// and a line feed. The pipe reader (pipe_interaction.h) hands over the complete lines of what
// it has read in one step and reads no further until the loop has taken them all, so the
// memory it holds is bounded (one read's lines and one block) whatever the service writes
// ahead:
//
//   auto stdio = boost::make_shared<posix::CAsyncPipe>(STDIN_FILENO, STDOUT_FILENO);
//   auto stream = boost::make_shared<CMTLPipeStream>(stdio, stdio, termination_port);
//   stream->WriteMessage(">");
//   const std::string command = stream->ReadMessage();   // "" once the port has completed
//
// Once the termination port completes (the application stop event) or the stream is being
// destroyed, ReadMessage returns an empty string, also while it waits, and the reader drops
// the lines it still has. The stream carries no binary payloads (the defaults of
// mtl::CMTLStream). Thread-safety: one thread reads and writes messages; the reader thread
// fills the slot and posts the loop's semaphore when the loop waits; the slot's mutex is never
// held while a pipe is read or written.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/mtl_stream.h"
#include "CommonLib/threads/async_pipe.h"
#include "CommonLib/threads/completion_port.h"
#include "agents/framework/agent_profile.h"
#include "agents/framework/pipe_interaction.h"

namespace KAVOR_AGENT_NAMESPACE {
namespace KAVOR_AGENT_MTL_NAMESPACE {
namespace interaction {

namespace detail {
struct line_slot_t;
}  // namespace detail

class CMTLPipeStream : public mtl::CMTLStream {
public:
    // Starts the reader on `input`. A failure is rethrown with the trace line "Failed to create
    // MTLPipeStream.".
    CMTLPipeStream(boost::shared_ptr<posix::CAsyncPipe> output, boost::shared_ptr<posix::CAsyncPipe> input,
                   boost::shared_ptr<synch::completion_port_t> termination_port);
    // Wakes both sides, stops the reader and drops what input is ready. A failure is logged as
    // "Failed to destroy MTLPipeStream."; never throws.
    ~CMTLPipeStream() override;

    // The next line (never empty), or "" when the stream is closing or the port has completed.
    std::string ReadMessage() override;
    // The text and a line feed; a pipe error (errno 32: the reader has gone) propagates.
    void WriteMessage(const std::string& text) override;
    // Text made of whole lines, each with its line feed, in one write (several messages at
    // once: an answer and the next prompt); errors as WriteMessage's.
    void WriteLines(const std::string& text);
    bool IsStopped() const;

private:
    // The reader's handler: waits while lines of its last hand-over are pending, then stores
    // these; drops them once the stream is closing or the port has completed. Always false (no
    // reply).
    bool PutLines(std::string& reply, std::vector<std::string>& lines);

    // First: the reader thread may hand over a line as soon as the interaction exists.
    const std::shared_ptr<detail::line_slot_t> slot_;
    const boost::shared_ptr<synch::completion_port_t> port_;
    CWritablePipeInteraction pipes_;
};

}  // namespace interaction
}  // namespace KAVOR_AGENT_MTL_NAMESPACE
}  // namespace KAVOR_AGENT_NAMESPACE
