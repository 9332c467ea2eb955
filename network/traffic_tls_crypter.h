// alglib::tls::CTrafficTlsCrypter: the TLS traffic crypter, which switches an established TCP
// connection of an IP socket (socket_ip.h) to TLS in place. Both ends hold the same identity: the
// PEM set's certificate and key are the local identity, and the same certificate is the only trust
// anchor, so a peer is accepted when it presents that certificate (or one issued under it); both
// sides must present one. TLS 1.2 and 1.3 only, no compression, no renegotiation. TLS records pass
// between OpenSSL and the socket unchanged:
//
//   alglib::tls::CTrafficTlsCrypter crypter(&raw_socket_device, pem_set);
//   crypter.Handshake(true);                 // as the client; must precede every transfer
//   crypter.Write(data, size);               // all `size` bytes, encrypted and sent
//   crypter.Read(buffer, size);              // exactly `size` plaintext bytes
//   crypter.GetTlsVersion();                 // 2 for TLSv1.3, 1 for TLSv1.2
//
// How the bytes move. The handshake runs OpenSSL over the socket's blocking Read and Write. After
// it, OpenSSL never touches the socket: a read waits for the bytes of the next TLS record through
// the socket's own Read (with its I/O time-out) or takes what its NonBlockingRead has, and only then
// hands them to SSL_read; a write has SSL_write produce its records into memory and sends them with
// the socket's Write afterwards. Encrypt returns such records unsent.
//
// Threads: one reader and one writer may run at once (the reconnectable channel's sender and
// receiver stages, a session client's reader beside its writers); two readers or two writers at
// once are not supported, and the handshake must not overlap any transfer. The rule: a reader
// never waits for anything a writer holds while that writer waits for the socket. OpenSSL runs
// under the short OpenSSL lock, never held across a socket call; its records wait in one queue, in
// the order made, for the one sender at a time (the send turn, taken and handed back under the
// OpenSSL lock), which puts them on the socket front first. The writer takes the turn with its
// SSL_write and keeps it until the queue is empty, so it also sends what a reader's SSL_read queued
// meanwhile (an alert, a renegotiation's refusal); a reader whose SSL_read queued records while
// nobody has the turn sends them itself, and a writer then waits for it, never the reverse. Held
// across a blocking socket call: the read lock (reader), the write lock and the turn (writer), the
// turn (a reader sending its own records). Lock order: the direction's lock, then the OpenSSL lock.
// Encrypt waits for a sending reader and hands back the queue with its records, which must reach
// the socket before a reader makes more: its callers run no reader beside it. GetTlsVersion may be
// read from any thread.
//
// Failures: the construction steps' texts with the trace line "Failed to initialize TLS traffic
// cipher"; a failed handshake "Failed to do TLS handshake. Possible cause: <cause>, detailed info:
// <text>" (the warning "Failed to do TLS handshake: <certificates>" on "cli" first); a socket that
// delivered nothing before a failure exc::CCloseTCPConnection; a socket failure passes with its
// class, with the operation's trace line; other TLS failures exc::runtime_exc_t "<operation's
// message>: " and OpenSSL's error lines.
//
// The device is the socket's raw interface, not owned: the socket owns the crypter and outlives it.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

#include <openssl/ssl.h>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/array.h"
#include "CommonLib/threads/send_turn.h"
#include "network/nonblocking_io_dev.h"
#include "network/traffic_crypter.h"

namespace crypto {
class CSslPemSet;
namespace openssl {
struct CIoDevBioContext;
}  // namespace openssl
}  // namespace crypto

namespace alglib {
namespace tls {

class CIoDevWrapper;

class CTrafficTlsCrypter : public io::ITrafficCrypter {
public:
    // The OpenSSL objects of one connection. Its own destruction releases only the adapter;
    // FreeSsl frees the rest.
    struct SslContext {
        SSL_CTX* ctx = nullptr;
        SSL* ssl = nullptr;
        X509* certificate = nullptr;
        EVP_PKEY* private_key = nullptr;
        X509* trust_anchor = nullptr;
        crypto::openssl::CIoDevBioContext* bio_context = nullptr;  // owned by the SSL object's BIO
        boost::shared_ptr<CIoDevWrapper> adapter;
    };

    // Builds the TLS context over the device and the PEM set. Failures: no device "Failed to
    // create TLS crypter: low level device has not been set"; an empty (or missing) PEM text
    // "Correct TLS PemSet has not been provided"; "Failed to load TLS certificate", "Failed to use
    // TLS private key", "TLS private key is incorrect" and the other construction texts; each with
    // the trace line "Failed to initialize TLS traffic cipher".
    CTrafficTlsCrypter(io::INonBlockingIoDev* device, const boost::shared_ptr<crypto::CSslPemSet>& pem_set);
    ~CTrafficTlsCrypter() override;
    CTrafficTlsCrypter(const CTrafficTlsCrypter&) = delete;
    CTrafficTlsCrypter& operator=(const CTrafficTlsCrypter&) = delete;

    // Runs the handshake as the client (true) or the server; the lines "Doing Client TLS
    // handshake" (or Server) and "TLS handshake is done, TLS version: <version>" on "cli".
    void Handshake(bool client);

    // Exactly n plaintext bytes (0 at once for n 0, without OpenSSL); returns n. A count above
    // INT_MAX: the cast error "Unable to cast value from [m] to [i]. Value: [<n>]". "Failed to
    // decrypt TLS data".
    std::streamsize Read(byte_t* buffer, size_t n) override;
    // All n bytes; returns n. The same count limit; "Failed to encrypt TLS data".
    std::streamsize Write(const byte_t* buffer, size_t n) override;
    // Returns once n bytes arrived (true), when the connection ended cleanly (false, `count` the
    // bytes delivered), or with an exception. It does not wait for the socket: while the socket has
    // no data it asks again at once, so a caller spins until data come. "TLS encryption:
    // nonblocking read has failed".
    bool NonBlockingRead(byte_t* buffer, size_t n, std::streamsize& count) override;
    // Always exc::CNotImplExc "Method virtual bool alglib::tls::CTrafficTlsCrypter::NonBlockingWrite(
    // const byte_t*, size_t, std::streamsize&) is not implemented.".
    bool NonBlockingWrite(const byte_t* buffer, size_t n, std::streamsize& count) override;
    // Every TLS record for the plaintext (none for n 0), not sent: the caller sends them raw, in
    // the order it gets them. "Failed to write data to TLS stream".
    boost::shared_ptr<cnt::array_t<char>> Encrypt(const byte_t* buffer, size_t n) override;

    // 0 until a handshake negotiated TLS 1.2 (1) or TLS 1.3 (2).
    int GetTlsVersion() const { return tls_version_.load(); }

private:
    void Init();
    void FreeSsl() noexcept;
    void DoHandshake();
    // Throws unless `ok`: the socket's end or failure (CheckDeviceState), else the message with
    // OpenSSL's queued error lines.
    void CheckSslResult(bool ok, const std::string& message);
    void CheckDeviceState(const std::string& message);
    static X509* LoadCertificate(const std::string& pem);
    static EVP_PKEY* LoadPrivateKey(const std::string& pem);

    // The next bytes of the peer's TLS stream from the socket into the adapter's input, as many
    // as finish the record header or body under way. Blocking: waits through the socket's Read;
    // otherwise false when the socket has none now. Under the read lock, not the OpenSSL lock.
    bool FetchRecordBytes(bool blocking, const std::string& message);
    // The sender's turn at the socket: taken by one thread at a time, handed back on every way
    // out, so that records waiting in the queue are never left without a sender to take them.
    using CSendTurn = synch::send_turn_t::holder_t;
    // With the send turn held: puts the queued records on the socket, front first, until the queue
    // is empty, then hands the turn back. Called without the OpenSSL lock.
    void SendQueuedRecords(CSendTurn& turn, const std::string& message);
    // One SSL_read of at most `n` (int-sized) bytes under the OpenSSL lock: its result, `error`
    // its classification (SSL_ERROR_NONE when it read). Records it queued while nobody sends (a
    // reply the peer waits for) are sent at once, by this reader; the caller holds the read lock.
    int ReadOnce(byte_t* buffer, size_t n, int& error, const std::string& message);

    io::INonBlockingIoDev* const device_;
    const boost::shared_ptr<crypto::CSslPemSet> pem_set_;
    boost::shared_ptr<SslContext> state_;
    std::atomic<int> tls_version_{0};

    // The reader's lock, the one held while waiting for the socket's data; the framing below.
    std::mutex read_mutex_;
    // The writer's lock (Write, Encrypt), held while its records wait for the socket.
    std::mutex write_mutex_;
    // Every OpenSSL call on state_->ssl, the adapter's buffers (the queue of records) and
    // send_turn_; never held across a socket call.
    std::mutex ssl_mutex_;
    synch::send_turn_t send_turn_;  // guarded by ssl_mutex_

    // Where the peer's stream stands between records (guarded by read_mutex_): header bytes of the
    // next record still wanted, or body bytes of the current one.
    size_t header_got_ = 0;
    unsigned char header_[5] = {};
    size_t body_left_ = 0;
};

}  // namespace tls
}  // namespace alglib
