#include "tests/support/https_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/pem.h>

namespace test_support {

namespace {

[[noreturn]] void fail_https(const std::string& what) {
    char text[256] = "";
    ERR_error_string_n(ERR_get_error(), text, sizeof(text));
    throw std::runtime_error(what + ": " + (text[0] != '\0' ? text : std::strerror(errno)));
}

template <typename T, typename Read>
T* read_pem(const std::string& pem, Read read) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  &BIO_free);
    T* value = bio ? read(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (value == nullptr) {
        fail_https("reading PEM");
    }
    return value;
}

}  // namespace

https_test_server_t::https_test_server_t(const std::string& cert_pem, const std::string& key_pem,
                                         const std::string& body, int status)
    : body_(body), status_(status) {
    // A client that gives up after the response must not end the test process with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (ctx_ == nullptr) {
        fail_https("SSL_CTX_new");
    }
    X509* cert = read_pem<X509>(cert_pem, &PEM_read_bio_X509);
    EVP_PKEY* key = read_pem<EVP_PKEY>(key_pem, &PEM_read_bio_PrivateKey);
    const bool loaded = SSL_CTX_use_certificate(ctx_, cert) == 1 && SSL_CTX_use_PrivateKey(ctx_, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!loaded) {
        SSL_CTX_free(ctx_);
        fail_https("loading the server's certificate");
    }
    server_.start([this](int fd) { answer(fd); });
}

https_test_server_t::~https_test_server_t() {
    server_.stop();
    SSL_CTX_free(ctx_);
}

std::string https_test_server_t::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(server_.port()) + path;
}

void https_test_server_t::answer(int fd) {
    // Blocking I/O: the client either completes the exchange or closes its end.
    SSL* ssl = SSL_new(ctx_);
    if (ssl == nullptr) {
        return;
    }
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
        handshakes_.fetch_add(1);
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            const int n = SSL_read(ssl, buffer, sizeof(buffer));
            if (n <= 0) {
                break;
            }
            head.append(buffer, static_cast<size_t>(n));
        }
        const std::string response =
            "HTTP/1.1 " + std::to_string(status_) + " " +
            (status_ == 200   ? "OK"
             : status_ == 404 ? "Not Found"
                              : "Status") +
            "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(body_.size()) +
            "\r\nConnection: close\r\n\r\n" + body_;
        SSL_write(ssl, response.data(), static_cast<int>(response.size()));
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ERR_clear_error();
}

}  // namespace test_support
