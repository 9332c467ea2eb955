// crypto::openssl::CSslIoDev: the byte device of an established TLS connection, handed back by
// CSslContext::Accept and CSslContext::Connect (ssl_context.h). Reads and writes go through the
// connection's SSL object and the BIO over the device the handshake ran on:
//
//   const auto tls = context.Connect(socket_device, false, true);
//   io::write_block(*tls, request.data(), request.size());
//   io::close_dev(tls);   // close notification, then the device under it is closed
//
// An exact device moves the full requested count per call; a partial one returns after the first
// transfer of at least one byte. A failure of the device under the connection takes precedence over
// OpenSSL's description, so callers see the device's own error ("Connection was closed." for a
// stream) with the trace lines of this layer.
//
// The device under it must block, and its close must end a read or write blocked on it in another
// thread (the system's socket device shuts the socket down first).
//
// Threads: one reader and one writer may use the device at the same time (a session's reader thread
// and its callers); more readers or more writers queue on one lock per direction. The rule: a
// reader never waits for anything a writer holds while that writer waits for the device. OpenSSL
// runs under one short SSL lock, never held across a device call, on two memory buffers: the reader
// takes a record's raw bytes from the device holding only the read lock and hands them to OpenSSL
// afterwards; the records OpenSSL makes wait in the write buffer, in the order made, for the one
// sender at a time (the send turn, taken and handed back under the SSL lock), which puts them on
// the device front first. The writer takes the turn with its SSL_write and keeps it until the
// buffer is empty, so it also sends what a reader's SSL_read queued meanwhile (an alert, a
// renegotiation's handshake); a reader whose SSL_read queued records while nobody has the turn
// sends them itself, and a writer then waits for it, never the reverse. Held across a blocking
// device call: the read lock (reader, or a writer reading in its place, below, which sends its
// records only after it let the read lock go), the write lock and the turn (writer), the turn (a
// reader sending its own records). Lock order: the direction's lock, then the SSL lock. A device
// whose BIO is not the system's io_dev_t BIO keeps OpenSSL on that BIO under the SSL lock.
//
// Renegotiation (TLS 1.2) is served, not refused: OpenSSL clients accept the server's request by
// default and an OpenSSL server ends the connection on a refusal, so the central server and other
// peers may rely on it. The system itself never asks for one (nothing calls SSL_renegotiate, and a
// server context of OpenSSL 3 refuses a client's request unless told otherwise). The handshake
// needs the peer's records, and OpenSSL lets only SSL_read take them while the peer's application
// data may still come in between (an SSL_write that runs the handshake fails on them with
// "unexpected record"). So a writer does not call SSL_write while a handshake runs (a client also
// once the server's request came): it waits until the reader's SSL_read calls have run the
// handshake to its end; when no thread is reading it reads in the reader's place, keeping the
// application data it gets for the next read (up to kHeldDataLimit; beyond that it waits for a
// reader, within the held-data wait: a thread that reads and then writes has no reader beside it,
// so the write fails then, rather than wait for good). The writer fails once reading failed (the
// reader's error) or the device was closed ("SSL I/O device has been closed.").
//
// Close: may come from any thread and runs once. It does not wait for a writer that has the turn
// (that writer sends the close notification after its own records). The close notification goes
// out, and with waitPeerClose the peer's is awaited, within the close wait (5 s unless SetCloseWait
// says otherwise); when that wait ends first, the device under the connection is closed at once (by
// a watch thread of the close), which ends the close's own send or read and those of the reader and
// writer of other threads. So a peer that stops reading or never answers holds no close for longer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include <openssl/ssl.h>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/closeable_dev.h"
#include "CommonLib/streams/io_dev.h"
#include "CommonLib/threads/send_turn.h"

namespace crypto {
namespace openssl {

class CSslDescriptor;
class CX509;

class CSslIoDev : public io::io_dev_t, public io::closeable_dev_t {
public:
    // `waitPeerClose`: shutdown waits for the peer's close notification.
    CSslIoDev(boost::shared_ptr<CSslDescriptor> descriptor, bool exact, bool waitPeerClose);
    // Closes as close does; a failure is logged ("Error occured while closing SSL device.").
    ~CSslIoDev() override;

    // Failures: the device's kept error with the trace line "Failed to read data from SSL IO
    // device." ("Failed to write data to SSL IO device."), else DescribeIoError's exception for
    // "SSL read operation has failed." ("SSL write operation has failed."); each logged as an
    // error where it happens. A partial read never returns 0.
    uint64_t read(void* buffer, uint64_t size) override;
    uint64_t write(const void* buffer, uint64_t size) override;
    // The first call sends the close notification (and with waitPeerClose waits for the
    // peer's) within the close wait, then closes the device under the connection; later calls do
    // nothing. Failures get the trace line "Failed to close SSL device".
    void close() override;
    // How long a close may wait for the peer (to take the close notification, to send its own)
    // before it closes the device under the connection; kDefaultCloseWait unless set.
    void SetCloseWait(std::chrono::milliseconds wait);
    static constexpr std::chrono::milliseconds kDefaultCloseWait{5000};
    // Application data a writer running a handshake in the reader's place keeps for the reader.
    static constexpr size_t kHeldDataLimit = 4 << 20;
    // How long a writer whose kept data reached kHeldDataLimit waits for a reader to take some
    // before the write fails with "The peer sent at least 4194304 bytes during a renegotiation and
    // no reader took them within <n> ms."; kDefaultHeldDataWait unless set.
    void SetHeldDataWait(std::chrono::milliseconds wait);
    static constexpr std::chrono::milliseconds kDefaultHeldDataWait{5000};
    // A copy of the certificate the peer presented in the handshake; empty when it sent none.
    boost::shared_ptr<CX509> GetPeerCertificate() const;

    // Throws for a failed call's classification `error`: SSL_ERROR_SSL the OpenSSL queue
    // (COpenSslExc "'<message>' (...)"), SSL_ERROR_SYSCALL the device's kept error with
    // `message` added, SSL_ERROR_ZERO_RETURN "SSL connection was closed.", others
    // "<message>\nUnknown error.". Returns for SSL_ERROR_NONE, WANT_READ and WANT_WRITE.
    void DescribeIoError(int error, const std::string& message) const;

private:
    // The send turn: one thread at a time puts the records queued in the write buffer on the
    // device; taken and handed back under the SSL lock.
    using CSendTurn = synch::send_turn_t::holder_t;
    using transfer_t = int (*)(SSL*, void*, int);
    uint64_t Transfer(transfer_t call, void* buffer, uint64_t size, bool reading);
    // One SSL_read of up to `size` bytes, feeding OpenSSL raw bytes from the device until it
    // gives some; >0, or 0 after the peer's close notification with `closeIsZero`. Records the
    // read made while nobody sends go out first, by this reader.
    uint64_t ReadSome(void* buffer, uint64_t size, bool closeIsZero);
    // Raw bytes from the device under the connection into the read buffer BIO, without the SSL
    // lock; a failure is kept and thrown again by every later read.
    void FeedRawBytes();
    // Under the SSL lock: records wait in the write buffer and nobody has the send turn.
    bool RecordsWaitForSender() const;
    // With the send turn held and without the SSL lock: the write buffer's records onto the
    // device through its BIO until the buffer is empty, then the turn is handed back. A device
    // failure: DescribeSslFailure's SSL_ERROR_SYSCALL exception with `message`.
    void SendQueuedRecords(CSendTurn& turn, const std::string& message);
    // After SSL_shutdown, under the SSL lock (`lock`): sends the close notification unless a
    // writer has the turn; false when the device failed.
    bool SendShutdownRecords(std::unique_lock<std::mutex>& lock);
    // Under the SSL lock: the next SSL_write would have to take the peer's records (a handshake
    // runs, or a client got the server's renegotiation request).
    bool HandshakeNeedsPeer() const;
    // With the write lock, after the SSL lock showed `steps` reader steps: returns once OpenSSL
    // got more of the peer's records (a reader's SSL_read, or one by this writer in the reader's
    // place while nobody reads); throws the reader's kept failure, the failure of its own read,
    // the closed device's "SSL I/O device has been closed.", or, when the kept data is at its
    // limit and no reader took any within the held-data wait, that failure.
    void AwaitPeerRecords(uint64_t steps);
    // With both locks of the directions, nobody else reading: one SSL_read, its application data
    // kept for the reader; when it wants more and made no records to send, one record from the
    // device first. The records it made are left for the writer to send without the read lock.
    void ReadInReadersPlace();
    // Under the read lock: application data a writer kept for the reader, up to `size` bytes.
    uint64_t TakeHeldData(char* buffer, uint64_t size);
    // Under the SSL lock, after a reader's SSL_read or when a reader let the read lock go.
    void NoteReaderStep();
    void Shutdown();
    // Shutdown within the close wait: a watch closes the device under the connection when the
    // wait ends first.
    void ShutdownWithinCloseWait();
    void CloseUnderlying();
    void CloseOnce();

    boost::shared_ptr<CSslDescriptor> descriptor_;
    // The reader's lock (taken before sslMutex_), the one held while waiting for the device's data.
    std::mutex readMutex_;
    // The writer's lock (taken before sslMutex_), held while its records wait for the device.
    std::mutex writeMutex_;
    // Every SSL call, both memory buffers and sendTurn_; never held while waiting for the device.
    std::mutex sslMutex_;
    synch::send_turn_t sendTurn_;  // guarded by sslMutex_
    // The device the handshake ran on, read here for the SSL object's memory read BIO; empty
    // when the BIO is not ours (reads and writes then call OpenSSL straight under sslMutex_).
    boost::shared_ptr<io::io_dev_t> rawDevice_;
    int32_t rawStreamFlag_ = 1;
    BIO* readBuffer_ = nullptr;     // owned by the SSL object; guarded by sslMutex_
    BIO* writeBuffer_ = nullptr;    // owned by the SSL object; guarded by sslMutex_
    BIO* deviceBio_ = nullptr;      // our reference; written by the send turn's holder only
    std::exception_ptr readError_;  // guarded by readMutex_
    // Application data a writer read in the reader's place, from heldAt_ on; guarded by readMutex_.
    std::vector<char> heldData_;
    size_t heldAt_ = 0;
    // Counts SSL_read calls of readers and the ends of their reads; with peerProgress_ it wakes a
    // writer that waits for a handshake. Guarded by sslMutex_.
    uint64_t readerSteps_ = 0;
    std::condition_variable peerProgress_;  // with sslMutex_: readerSteps_ grew or closed_ was set
    std::atomic<int64_t> closeWaitMs_{kDefaultCloseWait.count()};
    std::atomic<int64_t> heldDataWaitMs_{kDefaultHeldDataWait.count()};
    bool exact_;
    bool waitPeerClose_;
    std::atomic<bool> closed_{false};
};

}  // namespace openssl
}  // namespace crypto
