// test_support::tls_session_keeper_t: the TLS session a client keeps between its connections, as
// a client that resumes sessions does (TLS 1.3 tickets, TLS 1.2 session ids). Attached to a
// client's SSL_CTX, it keeps the last session the server handed out and offers it at the next
// handshake of any context it is attached to:
//
//   test_support::tls_session_keeper_t keeper;
//   keeper.attach(context->Get());              // before Connect
//   context->Connect(device, false, false);     // offers the kept session, if any
//   ... a read: a TLS 1.3 server's tickets come after the handshake ...
//   keeper.resumed();                           // whether the last handshake resumed it
//
// The system's CSslContext makes the SSL object inside Connect, so the session is set from the
// info callback at the handshake's start, before the client hello is written. The keeper must
// outlive the handshakes of the contexts it is attached to; one thread at a time.
#pragma once

#include <openssl/ssl.h>

#include <stdexcept>

namespace test_support {

class tls_session_keeper_t {
public:
    tls_session_keeper_t() = default;
    ~tls_session_keeper_t() { SSL_SESSION_free(session_); }
    tls_session_keeper_t(const tls_session_keeper_t&) = delete;
    tls_session_keeper_t& operator=(const tls_session_keeper_t&) = delete;

    void attach(SSL_CTX* context) {
        if (SSL_CTX_set_ex_data(context, index(), this) != 1) {
            throw std::runtime_error("SSL_CTX_set_ex_data failed");
        }
        // The client side keeps no store of its own: only the callback sees the new sessions.
        SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
        SSL_CTX_sess_set_new_cb(context, &tls_session_keeper_t::on_new_session);
        SSL_CTX_set_info_callback(context, &tls_session_keeper_t::on_info);
    }

    bool has_session() const { return session_ != nullptr; }
    // Whether the last finished handshake resumed the offered session.
    bool resumed() const { return resumed_; }
    // Forgets the kept session: the next handshake is a full one.
    void forget() {
        SSL_SESSION_free(session_);
        session_ = nullptr;
    }

private:
    static int index() {
        static const int kIndex = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
        return kIndex;
    }
    static tls_session_keeper_t* of(const SSL* ssl) {
        return static_cast<tls_session_keeper_t*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), index()));
    }
    static int on_new_session(SSL* ssl, SSL_SESSION* session) {
        tls_session_keeper_t* self = of(ssl);
        if (self == nullptr) {
            return 0;
        }
        SSL_SESSION_free(self->session_);
        self->session_ = session;
        return 1;  // the reference is ours now
    }
    static void on_info(const SSL* ssl, int where, int) {
        tls_session_keeper_t* self = of(ssl);
        if (self == nullptr) {
            return;
        }
        if ((where & SSL_CB_HANDSHAKE_START) != 0) {
            self->resumed_ = false;
            if (self->session_ != nullptr) {
                // The callback gets the object const; nothing has been sent yet.
                SSL_set_session(const_cast<SSL*>(ssl), self->session_);
            }
        }
        if ((where & SSL_CB_HANDSHAKE_DONE) != 0) {
            self->resumed_ = SSL_session_reused(ssl) == 1;
        }
    }

    SSL_SESSION* session_ = nullptr;
    bool resumed_ = false;
};

}  // namespace test_support
