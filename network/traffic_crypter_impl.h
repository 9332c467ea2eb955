// alglib::crypter::CTrafficCrypterImpl: the key set traffic crypter, which encrypts a live TCP
// connection with the AES key and IV of a key set, without TLS. An IP socket creates it over its
// own raw transfers when the connection is switched with CSocketIP::EnableKeySetEncryption
// (socket_ip.h):
//
//   socket->EnableKeySetEncryption(key_set);   // Recv and Send now go through the crypter
//
// Wire format, one block per Write or Encrypt (every integer little-endian):
//   offset 0  4 bytes  L, unsigned 32-bit: the number of ciphertext bytes that follow
//   offset 4  L bytes  AES-256-CBC with PKCS#7 padding of the whole plaintext of that write,
//                      every block a fresh CBC chain from the key set's IV
// L is 16 * (n / 16 + 1), so a write of n bytes puts L + 4 bytes on the wire. There is no
// sequence number and no message authentication code, and equal plaintexts give equal blocks:
// the peer needs this format, so it stays; TLS is the stronger switch.
//
// The reader takes a block apart in chunks (the first at most the caller's request rounded up to
// 16 bytes, later ones 4096 bytes), so any number of bytes may be read at a time and a block of
// any size costs little memory. A block that does not decrypt (bad padding, OpenSSL failure)
// leaves the stream out of step for good: the crypter then fails every later read with that first
// error and the owner ends the connection. (CBC checks the padding only at the block's end, so the
// plaintext of a large block's earlier chunks may have been handed out before its end fails.)
//
// The agent option ForceAgentTLS forbids this encryption: while it is not 0, every read and
// every encryption fails with "Using KeySet encryption is prohibited. This might happen if
// ForceAgentTLS option is on." (read at each call).
//
// Threads: one thread may read while another writes (each direction has its own cipher context
// and state); two readers or two writers at once are not supported. The device is the socket's
// raw interface, not owned: the socket owns the crypter.
#pragma once

#include <cstddef>
#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/array.h"
#include "network/nonblocking_io_dev.h"
#include "network/traffic_crypter.h"

namespace crypto {
class CKeySet;
class ICipherContext;
class IStreamCipherContext;
}  // namespace crypto

namespace exc {
class exc_base_t;
}  // namespace exc

namespace alglib {
namespace crypter {

class CTrafficCrypterImpl : public io::ITrafficCrypter {
public:
    // Cipher contexts over the key set with padding on; nothing is checked yet: a set without an
    // AES key-and-IV entry fails at the first encryption or decryption.
    CTrafficCrypterImpl(io::INonBlockingIoDev* device, const boost::shared_ptr<crypto::CKeySet>& key_set);
    ~CTrafficCrypterImpl() override;
    CTrafficCrypterImpl(const CTrafficCrypterImpl&) = delete;
    CTrafficCrypterImpl& operator=(const CTrafficCrypterImpl&) = delete;

    // Blocking: n plaintext bytes, waiting through the device's Read (the socket's I/O time-out);
    // fewer only when the device delivered nothing. Device failures pass unchanged and what was
    // collected stays for the next call.
    std::streamsize Read(byte_t* buffer, size_t n) override;
    // One block of Encrypt sent with one device Write; a short write: exc::runtime_exc_t
    // "CTrafficCrypterImpl::Write failed.". Returns n.
    std::streamsize Write(const byte_t* buffer, size_t n) override;
    // What the device has now, through its NonBlockingRead; `count` the bytes delivered; true
    // only when they are n. A partial header or chunk is kept for the next call.
    bool NonBlockingRead(byte_t* buffer, size_t n, std::streamsize& count) override;
    // Always exc::CNotImplExc "Method virtual bool
    // alglib::crypter::CTrafficCrypterImpl::NonBlockingWrite(const byte_t*, size_t,
    // std::streamsize&) is not implemented.": non-blocking senders use Encrypt and the socket's
    // raw write.
    bool NonBlockingWrite(const byte_t* buffer, size_t n, std::streamsize& count) override;
    // The block for the n bytes (L + 4 bytes). n above INT_MAX: the cast error "Unable to cast
    // value from [m] to [i]. Value: [<n>]"; L above 2147483647: "CTrafficCrypterImpl::Write:
    // encrypted buffer size is out of range ('<L>').".
    boost::shared_ptr<cnt::array_t<char>> Encrypt(const byte_t* buffer, size_t n) override;

private:
    enum reader_state_t : int { kHeader = 0, kMiddleChunk = 1, kLastChunk = 2, kPlaintext = 3 };

    std::streamsize ReadBlocks(byte_t* buffer, size_t size, bool blocking);
    // Collects the buffer's missing bytes; false when the device delivered none (or, not
    // blocking, when the buffer is still incomplete).
    bool Fill(bool blocking);
    // Decrypts the collected chunk into the buffer (the final step for the block's last).
    void DecryptChunk(bool last);
    // Prepares the buffer for what follows an emptied plaintext buffer.
    void NextChunk();

    // Reader state, used by the reading thread only.
    int state_ = kHeader;
    boost::shared_ptr<cnt::array_t<char>> buffer_;
    uint64_t position_ = 0;
    uint64_t ciphertext_left_ = 0;
    boost::shared_ptr<exc::exc_base_t> failure_;  // the decryption failure, raised by every later read

    io::INonBlockingIoDev* const device_;
    // The writer's context, and the reader's (a second context over the same key set, so that a
    // reader and a writer never share cipher state).
    boost::shared_ptr<crypto::ICipherContext> cipher_;
    boost::shared_ptr<crypto::IStreamCipherContext> stream_cipher_;
};

}  // namespace crypter
}  // namespace alglib
