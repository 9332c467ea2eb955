// mtl::CMTLStream: the stream over which the command protocol exchanges its messages. A message
// is one text (a compact XML document, one line), optionally followed by a binary payload; how
// messages and payloads are framed belongs to each implementation (length-prefixed frames on
// the command server and towards the central backup server, lines on the agents' pipes):
//
//   class pipe_stream_t : public mtl::CMTLStream {
//       std::string ReadMessage() override;                  // the next whole message
//       void WriteMessage(const std::string& text) override;  // one whole message
//   };
//
// Only ReadMessage and WriteMessage must be provided. The other operations default to a stream
// that carries text messages only: Flush does nothing, ReadBinary gives no payload, WriteBinary
// drops its bytes and SupportsFeature answers false for every feature, so the protocol, which
// asks for its binary-transfer feature before sending a payload, never sends one on it.
//
// A stream is used by one thread at a time unless an implementation says otherwise.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace mtl {

class CMTLStream {
public:
    CMTLStream() = default;
    CMTLStream(const CMTLStream&) = delete;
    CMTLStream& operator=(const CMTLStream&) = delete;
    virtual ~CMTLStream();

    // The next whole message; blocks until one is complete. A broken stream is an exception.
    virtual std::string ReadMessage() = 0;
    // Sends one whole message. A broken stream is an exception.
    virtual void WriteMessage(const std::string& text) = 0;
    // Called after a whole command has been written; streams that buffer send it here.
    virtual void Flush();
    // The next binary payload; here always empty.
    virtual std::vector<char> ReadBinary();
    // Sends one binary payload of `size` bytes; here the bytes are dropped.
    virtual void WriteBinary(const void* data, size_t size);
    // Whether the stream can carry the protocol feature `feature`; here false for all.
    virtual bool SupportsFeature(int feature);
};

}  // namespace mtl
