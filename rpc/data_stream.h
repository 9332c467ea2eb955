// kavorrpc::CDataStream: the stream of a session that wants the raw socket of an accepted kRPC
// connection. Whole sends and receives over the socket in non-blocking mode, each wait a step of
// at most 1000 ms through the connection's thread (tcp_thread.h), so that cancelling the thread
// or a peer that hangs up ends a blocked call with exc::CCloseTCPConnection within one step:
//
//   auto stream = kavorrpc::MakeDataStream(std::move(socket), processor_thread);
//   stream->SendLine("HELLO");
//   const std::string answer = stream->ReadLine();     // up to "\n", which is dropped
//   stream->SoSendWithTimeout(data, size, 30000, false);   // "SoSendWithTimeout timed out."
//
// A socket that encrypts its traffic (api::CSocketIP::IsEncrypted) sends what its crypter makes
// of the bytes: Send encrypts and sends each piece of at most 512000 bytes by itself, the timed
// send the whole buffer at once; receives decrypt. After a failure part of the data may have
// gone or come; the stream keeps no record of how much.
//
// Timed operations: the deadline is the 32-bit millisecond tick count plus the time-out; once it
// has passed the call throws, or with `warn_only` writes a warning on "net" ("SoSendWithTimeout:
// Timeout warning." / "SoRecvWithTimeout: Timeout warning.") and sets the next deadline one
// time-out later, so it warns once per time-out period and goes on.
//
// Threads: SendLine and SendLineWithTimeout are serialised by the send mutex (two lines never
// interleave); Send, SendChunk and SoSendWithTimeout take no lock and must not run beside another
// send; receives take no lock. The thread must outlive the stream; the socket goes with the last
// holder of its pointer. Made with make-shared and held by a shared pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>

namespace api {
class CSocketIP;
}  // namespace api

namespace kavorrpc {

class CTcpThread;

class CDataStream {
public:
    static constexpr size_t kChunkSize = 512000;
    static constexpr int kWaitStepMs = 1000;

    // Takes the socket and switches it to non-blocking mode (FIONBIO 1; the Ioctl error passes).
    // An empty socket: exc::runtime_exc_t "Socket is not initialized.".
    CDataStream(boost::shared_ptr<api::CSocketIP> socket, CTcpThread& thread);
    CDataStream(const CDataStream&) = delete;
    CDataStream& operator=(const CDataStream&) = delete;

    // SendChunk on consecutive pieces of at most 512000 bytes.
    void Send(const void* data, size_t size);
    // All `size` bytes (encrypted first when the socket encrypts), waiting writable between the
    // partial writes.
    void SendChunk(const void* data, size_t size);
    // All `size` bytes, waiting readable between the partial reads; no time-out.
    void Receive(void* buffer, size_t size);
    // Bytes up to the first "\n", which is not part of the result (a "\r" before it is).
    std::string ReadLine();
    // The text and "\n" under the send mutex, in pieces of at most 512000 bytes.
    void SendLine(const std::string& text);
    // The whole buffer in one loop; see the file comment for the deadline.
    void SoSendWithTimeout(const void* data, size_t size, int timeout_ms, bool warn_only);
    void SoRecvWithTimeout(void* buffer, size_t size, unsigned timeout_ms, bool warn_only);
    // The text and "\n" under the send mutex through SoSendWithTimeout without warn only.
    void SendLineWithTimeout(const std::string& text, int timeout_ms);

    boost::shared_ptr<api::CSocketIP> GetSocket() const { return socket_; }
    // The thread's WaitReadable.
    bool WaitReadable(int timeout_ms);

private:
    // Every byte of [data, data + size) through the socket's raw writes.
    void WriteAll(const uint8_t* data, size_t size);
    void SendTimed(const uint8_t* data, size_t size, int timeout_ms, bool warn_only);

    const boost::shared_ptr<api::CSocketIP> socket_;
    std::mutex send_mutex_;  // serialises the line sends
    CTcpThread& thread_;
};

// make-shared of the constructor, the socket moved in.
boost::shared_ptr<CDataStream> MakeDataStream(boost::shared_ptr<api::CSocketIP>&& socket, CTcpThread& thread);

}  // namespace kavorrpc
