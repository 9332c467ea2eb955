// crypto::openssl::CSslDescriptor: the owner of one OpenSSL SSL object, one TLS connection.
// The handshake creates it, installs the BIO over the connection's byte device and hands it to
// the TLS byte device (ssl_io_dev.h), which keeps it alive:
//
//   auto descriptor = boost::make_shared<CSslDescriptor>(ctx);
//   descriptor->SetBio(*CreateIoDevBio(device, false));   // the SSL object owns the BIO now
//
// One SSL object serves both directions and must not be used by two threads at once.
#pragma once

#include <string>

#include <openssl/ssl.h>

namespace crypto {
namespace openssl {

class CIoDevBIOHolder;

class CSslDescriptor {
public:
    // SSL_new of `ctx`. CSslExc (the OpenSSL error alone) with the message line "Failed to
    // create SSL connection descriptor." when OpenSSL cannot make it.
    explicit CSslDescriptor(SSL_CTX* ctx);
    // SSL_free, with the BIOs the SSL object owns.
    ~CSslDescriptor();
    CSslDescriptor(const CSslDescriptor&) = delete;
    CSslDescriptor& operator=(const CSslDescriptor&) = delete;

    SSL* Get() const noexcept { return ssl_; }
    // Takes the holder's BIO and installs it for reading and writing; the SSL object owns it.
    void SetBio(CIoDevBIOHolder& holder);
    BIO* GetReadBio() const { return SSL_get_rbio(ssl_); }
    BIO* GetWriteBio() const { return SSL_get_wbio(ssl_); }

private:
    SSL* ssl_;
};

namespace detail {

// The shared part of CSslContext::DescribeSslError and CSslIoDev::DescribeIoError: returns for
// SSL_ERROR_NONE, SSL_ERROR_WANT_READ and SSL_ERROR_WANT_WRITE, throws for every other
// classification `error` of a failed call on `ssl` (see those two for the texts). With
// `check_verify_result`, SSL_ERROR_SSL on a connection whose verification failed gives
// CSslExc "<message>: <verify text>".
void DescribeSslFailure(int error, const std::string& message, SSL* ssl, BIO* bio, bool check_verify_result);

}  // namespace detail

}  // namespace openssl
}  // namespace crypto
