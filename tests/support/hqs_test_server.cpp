#include "tests/support/hqs_test_server.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include "CommonLib/streams/close_dev.h"
#include "CommonLib/streams/io_dev.h"
#include "mtl/mtl_command.h"
#include "mtl/mtl_command_result.h"
#include "mtl/mtl_feature_set.h"
#include "network/network_reconnect_global_state.h"
#include "network/network_trottling_ctx.h"
#include "rpc/connection_forwarder_map.h"
#include "rpc/krpc_exclusive_port_listener.h"
#include "rpc/krpc_server.h"
#include "rpc/session_factory.h"
#include "rpc/session_types.h"
#include "tests/support/memory_mtl_stream.h"
#include "tests/support/test_certificates.h"

namespace test_support {

struct hqs_test_server_t::state_t {
    mutable std::mutex mutex;
    script_t script;                   // guarded by mutex
    std::vector<std::string> auth;     // guarded by mutex
    std::vector<std::string> tokens;   // guarded by mutex
    std::vector<hqs_command_t> got;    // guarded by mutex
    int connections = 0;               // guarded by mutex
    TestCa server_ca{"HQS stand-in"};  // read-only after construction
    TestIdentity client{server_ca.IssueIdentity(client_spec())};
    std::shared_ptr<SSL_CTX> tls;

    static CertSpec client_spec() {
        CertSpec spec;
        spec.common_name = "kavor repository";
        spec.extended_key_usage = "clientAuth";
        return spec;
    }

    state_t() {
        tls.reset(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
        if (!tls || SSL_CTX_use_certificate(tls.get(), server_ca.Cert().Get()) != 1 ||
            SSL_CTX_use_PrivateKey(tls.get(), server_ca.Key().Get()) != 1) {
            throw std::runtime_error("hqs stand-in: TLS context");
        }
        // The client's certificate is asked for and taken as it comes.
        SSL_CTX_set_verify(tls.get(), SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
    }
};

namespace {

using state_ptr_t = std::shared_ptr<hqs_test_server_t::state_t>;

// Raised to end a connection's script quietly.
struct connection_end_t {};

// Exact reads and writes on the transport's device.
void raw_read(io::io_dev_t& device, void* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        const uint64_t n = device.read(static_cast<char*>(buffer) + done, size - done);
        if (n == 0) {
            throw connection_end_t();
        }
        done += n;
    }
}
void raw_write(io::io_dev_t& device, const void* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        const uint64_t n = device.write(static_cast<const char*>(buffer) + done, size - done);
        if (n == 0) {
            throw connection_end_t();
        }
        done += n;
    }
}
std::string le32(uint32_t value) {
    const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                           static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
    return std::string(bytes, 4);
}
uint32_t from_le32(const std::string& bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// A BIO of our own over the transport's device, for the stand-in's TLS.
BIO_METHOD* device_bio_method() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "hqs stand-in device");
        BIO_meth_set_read(m, [](BIO* bio, char* data, int size) -> int {
            auto* device = static_cast<io::io_dev_t*>(BIO_get_data(bio));
            try {
                return static_cast<int>(device->read(data, static_cast<uint64_t>(size)));
            } catch (...) {
                return -1;
            }
        });
        BIO_meth_set_write(m, [](BIO* bio, const char* data, int size) -> int {
            auto* device = static_cast<io::io_dev_t*>(BIO_get_data(bio));
            try {
                raw_write(*device, data, static_cast<size_t>(size));
                return size;
            } catch (...) {
                return -1;
            }
        });
        BIO_meth_set_ctrl(
            m, [](BIO*, int command, long, void*) -> long { return command == BIO_CTRL_FLUSH ? 1 : 0; });
        BIO_meth_set_create(m, [](BIO* bio) {
            BIO_set_init(bio, 1);
            return 1;
        });
        return m;
    }();
    return method;
}

class tls_end_t {
public:
    tls_end_t(SSL_CTX* context, io::io_dev_t& device) : ssl_(SSL_new(context)) {
        BIO* bio = BIO_new(device_bio_method());
        BIO_set_data(bio, &device);
        SSL_set_bio(ssl_, bio, bio);
        if (SSL_accept(ssl_) != 1) {
            ERR_clear_error();
            throw connection_end_t();
        }
    }
    ~tls_end_t() { SSL_free(ssl_); }
    void read(void* buffer, size_t size) {
        size_t done = 0;
        while (done < size) {
            const int n = SSL_read(ssl_, static_cast<char*>(buffer) + done, static_cast<int>(size - done));
            if (n <= 0) {
                ERR_clear_error();
                throw connection_end_t();
            }
            done += static_cast<size_t>(n);
        }
    }
    void write(const std::string& bytes) {
        if (!bytes.empty() && SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) <= 0) {
            ERR_clear_error();
            throw connection_end_t();
        }
    }
    std::string read_frame() {
        std::string word(4, '\0');
        read(&word[0], 4);
        std::string text(from_le32(word), '\0');
        if (!text.empty()) {
            read(&text[0], text.size());
        }
        return text;
    }
    void write_frame(const std::string& text) { write(le32(static_cast<uint32_t>(text.size())) + text); }

private:
    SSL* ssl_;
};

// The frames of a result, as its documents come.
std::vector<std::string> result_frames(const mtl::CMTLCommandResult& result) {
    memory_mtl_stream_t out;
    result.Write(*mtl::CMtlFeatureSet::CreateDefault(), out);
    return std::vector<std::string>(out.messages.begin(), out.messages.end());
}

// Command documents read frame by frame from the stand-in's TLS end.
class tls_mtl_stream_t : public mtl::CMTLStream {
public:
    explicit tls_mtl_stream_t(tls_end_t& tls) : tls_(tls) {}
    std::string ReadMessage() override { return tls_.read_frame(); }
    void WriteMessage(const std::string& text) override { tls_.write_frame(text); }

private:
    tls_end_t& tls_;
};

class stand_in_session_t : public kavorrpc::IKRpcSession {
public:
    stand_in_session_t(boost::shared_ptr<io::io_dev_t> device, state_ptr_t state)
        : device_(std::move(device)), state_(std::move(state)) {}

    void Run() override {
        try {
            Script();
        } catch (const connection_end_t&) {
        } catch (const std::exception& e) {
        }
        io::close_dev_logged(device_);
    }
    void Stop() override { io::close_dev_logged(device_); }

private:
    void Script() {
        hqs_test_server_t::script_t script;
        int connection = 0;
        size_t auth_index = 0;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            connection = ++state_->connections;
            script = state_->script;
            auth_index = state_->auth.size();
            state_->auth.emplace_back();
        }
        auto record = [&](const std::string& bytes) {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->auth[auth_index] += bytes;
        };
        std::string tag(4, '\0');
        raw_read(*device_, &tag[0], 4);
        record(tag);
        if (connection <= script.refuse_connections) {
            // Refused: -2, then the reason as u32 length and text.
            const std::string reason = "The stand-in refuses this connection.";
            const std::string refusal =
                le32(0xfffffffeu) + le32(static_cast<uint32_t>(reason.size())) + reason;
            raw_write(*device_, refusal.data(), refusal.size());
            return;
        }
        raw_write(*device_, le32(0xffffffffu).data(), 4);  // accepted
        if (script.silent_after_tag) {
            char byte = 0;
            for (;;) {
                raw_read(*device_, &byte, 1);
            }
        }
        auto read_blob = [&] {
            std::string words(8, '\0');
            raw_read(*device_, &words[0], 8);
            std::string text(from_le32(words.substr(4)), '\0');
            raw_read(*device_, &text[0], text.size());
            record(words + text);
            return text;
        };
        const std::string answer =
            "<ForeignSslAuthResult Result=\"" + std::to_string(script.auth_result) + "\" />";
        const std::string blob =
            le32(static_cast<uint32_t>(answer.size())) + le32(static_cast<uint32_t>(answer.size())) + answer;
        const std::string protocol = read_blob();
        std::unique_ptr<tls_end_t> tls_holder;
        if (protocol == "JwtTokenAuthV1Tag" || protocol == "TokenAuthV1") {
            // The token protocols: TLS first, then (identity service) where the identity
            // service is, then the token and the answer.
            tls_holder = std::make_unique<tls_end_t>(state_->tls.get(), *device_);
            if (protocol == "JwtTokenAuthV1Tag") {
                const auto size = static_cast<uint32_t>(script.identity_info.size());
                tls_holder->write(le32(size) + le32(size) + script.identity_info);
            }
            std::string words(8, '\0');
            tls_holder->read(&words[0], 8);
            const uint32_t stored = from_le32(words.substr(4));
            if (stored > (1u << 20)) {
                throw connection_end_t();
            }
            std::string token(stored, '\0');
            if (stored != 0) {
                tls_holder->read(&token[0], stored);
            }
            {
                std::lock_guard<std::mutex> lock(state_->mutex);
                state_->tokens.push_back(words + token);
            }
            tls_holder->write(blob);
            if (script.auth_result != 0) {
                return;
            }
        } else {
            read_blob();
            raw_write(*device_, blob.data(), blob.size());
            if (script.auth_result != 0) {
                return;
            }
            tls_holder = std::make_unique<tls_end_t>(state_->tls.get(), *device_);
        }
        tls_end_t& tls = *tls_holder;
        tls_mtl_stream_t in(tls);
        std::vector<std::vector<std::string>> held;
        for (;;) {
            hqs_command_t command;
            const auto parsed = mtl::CMTLCommand::Create(*mtl::CMtlFeatureSet::CreateDefault(), in);
            command.class_name = parsed->GetClass();
            command.method = parsed->GetMethod();
            command.args = parsed->GetArgs();
            command.connection = connection;
            std::function<hqs_reply_t(const hqs_command_t&)> on_command;
            {
                std::lock_guard<std::mutex> lock(state_->mutex);
                state_->got.push_back(command);
                on_command = state_->script.on_command;
            }
            hqs_reply_t reply = on_command ? on_command(command) : Default(command);
            if (reply.kind == hqs_reply_t::kDrop) {
                return;
            }
            if (reply.kind == hqs_reply_t::kSilence) {
                for (;;) {
                    tls.read_frame();
                }
            }
            if (command.args->Contains("commandId")) {
                reply.args->SetGuid("commandId", command.args->GetGuid("commandId"));
            }
            const std::vector<std::string> frames =
                reply.kind == hqs_reply_t::kFail
                    ? result_frames(mtl::CMTLCommandResult(std::runtime_error(reply.text)))
                    : result_frames(*mtl::CMTLCommandResult::CreateSucceeded(reply.args));
            if (reply.kind == hqs_reply_t::kHold) {
                held.push_back(frames);
                continue;
            }
            held.push_back(frames);
            while (!held.empty()) {
                for (const std::string& frame : held.back()) {
                    tls.write_frame(frame);
                }
                held.pop_back();
            }
        }
    }

    hqs_reply_t Default(const hqs_command_t& command) const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return default_reply_of(state_->script, command);
    }

public:
    static hqs_reply_t default_reply_of(const hqs_test_server_t::script_t& script,
                                        const hqs_command_t& command) {
        hqs_reply_t reply;
        if (command.class_name == "server" && command.method == "GetHqsServerInfo") {
            reply.args->SetString("HQS version", script.full_version);
            reply.args->SetString("HQS Full version", script.full_version);
            reply.args->SetString("ZUM integration version", "1.0");
            if (!script.compatibility_flags.empty()) {
                reply.args->SetString("HQS compatibility flags", script.compatibility_flags);
            }
        } else if (command.class_name == "server" && command.method == "StartHqsSession") {
            reply.args->SetGuid("sessionId", guid::guid_t::Create());
        }
        return reply;
    }

private:
    const boost::shared_ptr<io::io_dev_t> device_;
    const state_ptr_t state_;
};

class stand_in_factory_t : public kavorrpc::ISessionFactory {
public:
    explicit stand_in_factory_t(state_ptr_t state) : state_(std::move(state)) {}
    bool IsRawSocketSessionType(const guid::guid_t& type) override {
        return type == kavorrpc::MtlSessionType();
    }
    bool IsThrottledSessionType(const guid::guid_t&) override { return false; }
    bool IsLocalSessionType(const guid::guid_t&) override { return false; }
    kavorrpc::IKRpcSession::ptr_t CreateStreamSession(const boost::shared_ptr<kavorrpc::CDataStream>&,
                                                      const guid::guid_t&) override {
        return nullptr;
    }
    kavorrpc::IKRpcSession::ptr_t CreateRawSocketSession(const boost::shared_ptr<io::io_dev_t>& device,
                                                         const guid::guid_t&, const std::string&,
                                                         bool) override {
        return boost::make_shared<stand_in_session_t>(device, state_);
    }
    kavorrpc::IKRpcSession::ptr_t CreateLocalSession(const boost::shared_ptr<io::io_dev_t>&,
                                                     const guid::guid_t&, const std::string&) override {
        return nullptr;
    }

private:
    const state_ptr_t state_;
};

// A port the kernel hands out now; the listener takes the next free one from there.
uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("hqs stand-in: no free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace

struct hqs_test_server_t::server_parts_t {
    boost::shared_ptr<kavorrpc::server::listener::CKRpcExclusivePortListener> listener;
    boost::shared_ptr<kavorrpc::CKRpcServer> server;
    uint16_t port = 0;
};

hqs_test_server_t::hqs_test_server_t() : state_(std::make_shared<state_t>()), parts_(new server_parts_t) {
    ::signal(SIGPIPE, SIG_IGN);
    const uint16_t first = free_port();
    const auto queue = boost::make_shared<kavorrpc::server::listener::accept_queue_t>();
    parts_->listener = boost::make_shared<kavorrpc::server::listener::CKRpcExclusivePortListener>(
        first, static_cast<uint16_t>(std::min(65535, first + 200)),
        kavorrpc::server::listener::SListenerOptions{true, false, false, true}, nullptr, queue);
    if (!parts_->listener->WaitStarted()) {
        throw std::runtime_error("hqs stand-in: the listener did not start");
    }
    parts_->port = parts_->listener->GetPort();
    parts_->server = boost::make_shared<kavorrpc::CKRpcServer>(
        kavorrpc::CKRpcServer::listeners_t{parts_->listener}, queue,
        kavorrpc::server::CreateConnectionForwarderMap(), boost::make_shared<stand_in_factory_t>(state_),
        boost::make_shared<boost::asio::io_context>(), boost::make_shared<io::CNetworkTrottlingCtx>(),
        boost::make_shared<io::CNetworkReconnectGlobalState>());
}

hqs_test_server_t::~hqs_test_server_t() {
    parts_->server.reset();  // stops the listener and every session, joins every thread
}

io::net::CNetworkEndpoint hqs_test_server_t::endpoint() const {
    return io::net::CNetworkEndpoint("127.0.0.1", parts_->port);
}

std::string hqs_test_server_t::client_certificate_pem() const {
    return state_->client.cert.Pem();
}

std::string hqs_test_server_t::client_key_pem() const {
    return state_->client.key.PrivatePem();
}

std::string hqs_test_server_t::server_certificate_pem() const {
    return state_->server_ca.Cert().Pem();
}

void hqs_test_server_t::set_script(script_t script) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->script = std::move(script);
}

hqs_reply_t hqs_test_server_t::default_reply(const hqs_command_t& command) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return stand_in_session_t::default_reply_of(state_->script, command);
}

std::vector<std::string> hqs_test_server_t::tokens() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->tokens;
}

std::vector<std::string> hqs_test_server_t::auth_bytes() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->auth;
}

std::vector<hqs_command_t> hqs_test_server_t::received() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->got;
}

int hqs_test_server_t::connections() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->connections;
}

}  // namespace test_support
