// crypto::openssl::CSslIoDev: the byte device of an established TLS connection, handed back by
// CSslContext::Accept and CSslContext::Connect (ssl_context.h). Reads and writes go through the
// connection's SSL object and the BIO over the device the handshake ran on:
//
//   const auto tls = context.Connect(socket_device, false, true);
//   io::write_block(*tls, request.data(), request.size());
//   io::close_dev(tls);   // close notification, then the device under it is closed
//
// An exact device moves the full requested count per call; a partial one returns after the
// first transfer of at least one byte. A failure of the device under the connection takes
// precedence over OpenSSL's description, so callers see the device's own error ("Connection
// was closed." for a stream) with the trace lines of this layer.
//
// The device under it must block: a read or write that OpenSSL wants repeated (WANT_READ,
// WANT_WRITE) is repeated at once, without pause or limit. No lock: one thread at a time may
// read or write (one SSL object serves both directions); close may come from any thread and
// runs once.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <openssl/ssl.h>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/closeable_dev.h"
#include "CommonLib/streams/io_dev.h"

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
    // peer's), then closes the device under the connection; later calls do nothing. Failures
    // get the trace line "Failed to close SSL device".
    void close() override;
    // A copy of the certificate the peer presented in the handshake; empty when it sent none.
    boost::shared_ptr<CX509> GetPeerCertificate() const;

    // Throws for a failed call's classification `error`: SSL_ERROR_SSL the OpenSSL queue
    // (COpenSslExc "'<message>' (...)"), SSL_ERROR_SYSCALL the device's kept error with
    // `message` added, SSL_ERROR_ZERO_RETURN "SSL connection was closed.", others
    // "<message>\nUnknown error.". Returns for SSL_ERROR_NONE, WANT_READ and WANT_WRITE.
    void DescribeIoError(int error, const std::string& message) const;

private:
    using transfer_t = int (*)(SSL*, void*, int);
    uint64_t Transfer(transfer_t call, void* buffer, uint64_t size, bool reading);
    void Shutdown();
    void CloseUnderlying();
    void CloseOnce();

    boost::shared_ptr<CSslDescriptor> descriptor_;
    bool exact_;
    bool waitPeerClose_;
    std::atomic<bool> closed_{false};
};

}  // namespace openssl
}  // namespace crypto
