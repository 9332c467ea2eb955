/*
 * Turns a freshly connected raw socket into an authenticated command session. The client first
 * sends a four-byte tag, which selects a client certificate, a connection token or a JWT; the
 * chosen path completes a TLS handshake under a deadline and yields the client's identity. Each
 * command set is then wrapped so that its commands carry that identity, and a CMtlSession is built
 * over the TLS device. The two TLS contexts are shared by the connection threads and guarded by
 * the mutex, but handshakes run outside it. A failure on the way is rethrown with a trace line for
 * the step that failed.
 */
#include "mtl/server/mtl_session_factory.h"

#include <strings.h>

#include <algorithm>
#include <chrono>

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/ssl_io_dev.h"
#include "CommonLib/errors/exc_base.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/ack_codes.h"
#include "CommonLib/streams/binary_stream.h"
#include "CommonLib/streams/close_dev.h"
#include "CommonLib/streams/device_deadline.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/streams/value_encodings.h"
#include "CommonLib/text/peer_text.h"
#include "CommonLib/text/process_basics.h"
#include "NetLib/netlib/jwt_token.h"
#include "mtl/server/mtl_session.h"
#include "network/net_section.h"
#include "rpc/session_start.h"
#include "rpc/session_types.h"

namespace mtl {
namespace server {

namespace {

// Every command of a session carries the authenticated client's identity; what the client
// may have sent under that name is replaced.
class CMTLCommandSetClientWrapper : public IMTLCommandSet {
public:
    CMTLCommandSetClientWrapper(IMTLCommandSet::ptr_t wrapped, std::string identity)
        : wrapped_(std::move(wrapped)), identity_(std::move(identity)) {}

    std::string GetClassName() const override { return wrapped_->GetClassName(); }
    // Writes into the command's own arguments before forwarding. ProcessCommand dumps a command
    // before it executes it, so the logged arguments are those from before this replacement.
    CMTLCommandArgs::ptr_t Execute(const CMTLCommand::ptr_t& command) override {
        command->GetArgs()->SetString("ConnectedClientFingerprint", identity_);
        return wrapped_->Execute(command);
    }
    std::string DumpCommand(const CMTLCommand& command) const override {
        return wrapped_->DumpCommand(command);
    }

private:
    // Shared with the wrappers of other sessions, so Execute of the wrapped set can be entered
    // from several connection threads at once; the identity belongs to this wrapper alone.
    const IMTLCommandSet::ptr_t wrapped_;
    const std::string identity_;
};

// The session factory's storage as token validation asks for it.
class jwt_storage_adapter_t : public netlib::IJwtCertStorage {
public:
    explicit jwt_storage_adapter_t(IMtlCertStorage& storage) : storage_(storage) {}
    boost::shared_ptr<crypto::openssl::CX509> GetServerCertificate() override {
        return storage_.GetServerCertificate();
    }
    boost::shared_ptr<crypto::openssl::CX509> GetClientCertificate(const std::string& fingerprint) override {
        return storage_.GetClientCertificate(fingerprint);
    }

private:
    // A reference, not a share in ownership: the adapter must not outlive the storage.
    // authenticate_jwt keeps it on the stack for a single validation.
    IMtlCertStorage& storage_;
};

// Reads the tag with the lowest byte first, whatever the byte order of the host: 01 02 03 04 gives
// 0x04030201. The bytes are widened before the shift, because shifting a promoted int by 24 could
// run into its sign bit.
uint32_t read_tag(io::binary_stream_tt& stream) {
    unsigned char bytes[4] = {0, 0, 0, 0};
    io::read_exact(stream, bytes, sizeof bytes);
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The counterpart of read_tag, lowest byte first: 11 goes out as 0B 00 00 00. The conversion to
// unsigned keeps the shifts well defined for negative values.
void write_int32(io::binary_stream_tt& stream, int32_t value) {
    const uint32_t bits = static_cast<uint32_t>(value);
    const unsigned char bytes[4] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                                    static_cast<unsigned char>(bits >> 16),
                                    static_cast<unsigned char>(bits >> 24)};
    io::write_exact(stream, bytes, sizeof bytes);
}

// Token reply: i32 code, u32 length, UTF-8 text.
void send_token_reply(io::binary_stream_tt& stream, int32_t code, const std::string& text) {
    // The length counts bytes, not characters, and no terminator follows. Code 12 with "A
    // connection token is required." is 0C 00 00 00, then 1F 00 00 00 for 31 bytes, then the text:
    // 39 bytes in total.
    write_int32(stream, code);
    write_int32(stream, static_cast<int32_t>(text.size()));
    io::write_exact(stream, text.data(), text.size());
}

// The message lines of a failure, without its trace lines: what a refused client is told.
std::string reason_of(const std::exception& e) {
    // Exceptions from outside the project's own hierarchy have no separate lines, so their whole
    // text is used.
    const auto* own = dynamic_cast<const exc::exc_base_t*>(&e);
    if (own == nullptr) {
        return e.what();
    }
    std::string text;
    for (const auto& line : own->lines()) {
        if (line.is_trace) {
            continue;
        }
        // The line break goes between kept lines, so a skipped trace line leaves no blank line and
        // the text does not end with a break.
        if (!text.empty()) {
            text += "\n";
        }
        text += line.text;
    }
    return text;
}

// Runs `handshake` (which returns the TLS device) under the deadline.
template <typename F>
boost::shared_ptr<crypto::openssl::CSslIoDev> within_deadline(
    const boost::shared_ptr<io::io_dev_t>& connection, int32_t timeout_ms, F handshake) {
    // Closing the connection at the deadline makes the handshake's blocked read fail.
    io::device_deadline_t deadline(connection, static_cast<uint64_t>(std::max(timeout_ms, 0)),
                                   [timeout_ms](const boost::shared_ptr<io::io_dev_t>& late) {
                                       // Runs when the deadline passes, while the handshake may
                                       // still be blocked in a read on the connection's thread.
                                       io::net::net_section().warning(
                                           "The client did not complete the TLS handshake within {} ms.",
                                           timeout_ms);
                                       io::close_dev_logged(late);
                                   });
    boost::shared_ptr<crypto::openssl::CSslIoDev> tls;
    try {
        tls = handshake();
    } catch (const std::exception&) {
        // disarm answers whether the deadline has already fired. If it has not, the handshake
        // failed by itself and its own error is passed on. If it has, the error is just the effect
        // of the closed connection, so it is dropped and the check below reports the timeout
        // instead.
        if (!deadline.disarm()) {
            throw;
        }
    }
    // Reached after a success as well: a handshake that finished just as the deadline fired is
    // refused, because its connection has been closed underneath it. After a swallowed error this
    // is the second disarm call, which relies on getting the same answer again.
    if (deadline.disarm()) {
        throw exc::runtime_exc_t("The client did not complete the TLS handshake within %1 ms.", timeout_ms);
    }
    return tls;
}

// Fingerprints are hex digits: letter case carries no meaning; blanks do.
bool same_fingerprint(const std::string& text, const std::string& thumbprint) {
    // The lengths are compared first because strncasecmp looks at text.size() characters only:
    // without that test "AB" would match "AB12", and an empty text would match anything. "ab12"
    // matches "AB12".
    return text.size() == thumbprint.size() &&
           ::strncasecmp(text.c_str(), thumbprint.c_str(), text.size()) == 0;
}

}  // namespace

guid::guid_t CMtlSessionFactory::SessionType() {
    return kavorrpc::MtlSessionType();
}

// `storage` must not be null, as it is used at once. An empty `sleep` selects synch::sleep_ms, so
// a caller can put in a function of its own for the waits after a refusal.
CMtlSessionFactory::CMtlSessionFactory(IMtlCertStorage::ptr_t storage, IMtlPairingManager::ptr_t pairing,
                                       command_sets_t jwt_command_sets,
                                       command_sets_t certificate_command_sets, sleep_t sleep,
                                       int32_t handshake_timeout_ms)
    : storage_(std::move(storage)),
      pairing_(std::move(pairing)),
      jwt_command_sets_(std::move(jwt_command_sets)),
      certificate_command_sets_(std::move(certificate_command_sets)),
      sleep_(sleep ? std::move(sleep) : sleep_t(&synch::sleep_ms)),
      handshake_timeout_ms_(handshake_timeout_ms) {
    if (storage_->HasServerCertificate()) {
        io::net::net_section().message(
            "Server certificate found. Initializing ssl context for future sessions.");
        // Only the context that demands a client certificate is made here; accept_by_token makes
        // the other one when it is first needed. Without a certificate client_context_ stays empty
        // until a later reload finds one.
        client_context_ = storage_->CreateSslContext(true);
    } else {
        io::net::net_section().message(
            "Server certificate was not provided. Only NTLM authentication is allowed.");
    }
}

// Gives clients the same command sets whichever way they authenticate; the sleep function and the
// timeout take their default arguments.
CMtlSessionFactory::CMtlSessionFactory(IMtlCertStorage::ptr_t storage, IMtlPairingManager::ptr_t pairing,
                                       const command_sets_t& command_sets)
    : CMtlSessionFactory(std::move(storage), std::move(pairing), command_sets, command_sets) {}

CMtlSessionFactory::~CMtlSessionFactory() = default;

bool CMtlSessionFactory::IsRawSocketSessionType(const guid::guid_t& type) {
    return type == SessionType();
}

bool CMtlSessionFactory::IsThrottledSessionType(const guid::guid_t&) {
    return false;
}

bool CMtlSessionFactory::IsLocalSessionType(const guid::guid_t&) {
    return false;
}

// Sessions of this factory come from raw sockets, so a stream request gets an empty pointer, while
// a local one below throws.
kavorrpc::IKRpcSession::ptr_t CMtlSessionFactory::CreateStreamSession(
    const boost::shared_ptr<kavorrpc::CDataStream>&, const guid::guid_t&) {
    return kavorrpc::IKRpcSession::ptr_t();
}

kavorrpc::IKRpcSession::ptr_t CMtlSessionFactory::CreateLocalSession(const boost::shared_ptr<io::io_dev_t>&,
                                                                     const guid::guid_t&,
                                                                     const std::string&) {
    throw exc::runtime_exc_t("Unexpected local sessiontype.");
}

// Everything up to the finished session happens in this call, on the caller's thread. The type and
// the last flag are ignored, since the tag decides how the client is authenticated.
kavorrpc::IKRpcSession::ptr_t CMtlSessionFactory::CreateRawSocketSession(
    const boost::shared_ptr<io::io_dev_t>& connection, const guid::guid_t&, const std::string& peer, bool) {
    try {
        io::binary_stream_tt raw(connection);
        uint32_t tag = 0;
        try {
            kavorrpc::note_session_start_step("authentication tag");
            tag = read_tag(raw);
        } catch (const std::exception& e) {
            exc::rethrow_with_trace("Failed to receive authentication type", e);
        }
        // The acknowledgement says that the tag has arrived, not that it is supported: an unknown
        // tag is acknowledged too and fails in the switch afterwards.
        SendPositiveAck(raw);

        boost::shared_ptr<io::io_dev_t> tls;
        std::string identity;
        // The default for certificate and connection token clients; the JWT case alone switches to
        // its own list.
        const command_sets_t* command_sets = &certificate_command_sets_;
        switch (tag) {
            case kTagCert:
                tls = accept_by_certificate(connection, identity);
                break;
            case kTagToken:
                tls = accept_by_token(connection, true);
                identity = authenticate_connection_token(tls);
                break;
            case kTagJwt:
                tls = accept_by_token(connection, false);
                identity = authenticate_jwt(tls);
                command_sets = &jwt_command_sets_;
                break;
            case kTagNtlm:
                // Thrown and caught on the spot so that the failure carries the NTLM trace line.
                // The rethrow does not return, so the case cannot run on into the default below.
                try {
                    io::net::net_section().message("Accepting new NTLM mtl client");
                    throw exc::runtime_exc_t("NTLM authentication is not supported.");
                } catch (const std::exception& e) {
                    exc::rethrow_with_trace("Failed to accept NTLM client", e);
                }
            default:
                throw exc::runtime_exc_t("Not supported authentication type for mtl session");
        }

        // New wrappers for each connection, because the identity differs while the command sets
        // beneath are shared.
        std::vector<IMTLCommandSet::ptr_t> wrapped;
        wrapped.reserve(command_sets->size());
        for (const IMTLCommandSet::ptr_t& command_set : *command_sets) {
            wrapped.push_back(boost::make_shared<CMTLCommandSetClientWrapper>(command_set, identity));
        }
        // The session gets the TLS device, not the raw connection, and process() as its frame
        // budget.
        return boost::make_shared<CMtlSession>(wrapped, tls, utility::frame_budget_t::process(), peer);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to accept MTL session", e);
    }
}

// The text travels on the raw connection ahead of the TLS handshake, so at this point it is merely
// a claim by the client. Its size is bounded by kMaxFingerprintBytes, and it is logged through
// peer_text.
std::string CMtlSessionFactory::read_client_fingerprint(const boost::shared_ptr<io::io_dev_t>& connection) {
    io::net::net_section().message("Accepting new ssl mtl client");
    io::binary_stream_tt raw(connection);
    std::string fingerprint;
    try {
        fingerprint = io::read_utf16_string(raw, kMaxFingerprintBytes);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to read the client fingerprint text", e);
    }
    io::net::net_section().message("Client fingerprint: {}", util::peer_text(fingerprint));
    return fingerprint;
}

// Sets `identity` on success only. A client passes in two steps: the handshake must accept its
// certificate, and the fingerprint announced beforehand must name that same certificate.
boost::shared_ptr<io::io_dev_t> CMtlSessionFactory::accept_by_certificate(
    const boost::shared_ptr<io::io_dev_t>& connection, std::string& identity) {
    try {
        // The context is taken under the mutex and used without it: one client's slow
        // handshake must not hold up the others.
        context_ptr_t context;
        // False means that the server certificate is unchanged, so the stored context is still
        // good. An empty one means that no certificate has been there so far.
        if (!storage_->ReloadServerCertificate()) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!client_context_) {
                throw exc::runtime_exc_t(
                    "Server certificate has not been provided. SSL authentication is not allowed.");
            }
            context = client_context_;
        } else {
            {
                // The token context was made from the previous certificate. Dropping it makes the
                // next token client build a new one in accept_by_token.
                std::lock_guard<std::mutex> lock(mutex_);
                token_context_.reset();
            }
            // A reload also reports a certificate that has gone. The stored context is then
            // cleared, so that later clients are refused instead of being served with the old
            // certificate.
            if (!storage_->HasServerCertificate()) {
                std::lock_guard<std::mutex> lock(mutex_);
                client_context_.reset();
                throw exc::runtime_exc_t(
                    "Server certificate has been removed. SSL authentication is not allowed.");
            }
            // Made before the mutex is taken and held in a local pointer, so this client goes on
            // with its own context even if another thread replaces the stored one.
            context = storage_->CreateSslContext(true);
            std::lock_guard<std::mutex> lock(mutex_);
            client_context_ = context;
        }
        std::string fingerprint;
        // Reading the fingerprint falls under the same deadline as the handshake, so a client that
        // sends nothing after its tag is cut off too.
        const auto tls = within_deadline(connection, handshake_timeout_ms_, [&] {
            kavorrpc::note_session_start_step("client fingerprint");
            fingerprint = read_client_fingerprint(connection);
            kavorrpc::note_session_start_step("TLS handshake");
            return context->Accept(connection, false, false);
        });
        // The verifier trusted the presented certificate; the text must name that very one.
        const auto peer = tls->GetPeerCertificate();
        // Stays empty without a peer certificate; the test for `peer` comes first in the
        // condition, so an empty fingerprint cannot match an empty thumbprint.
        const std::string thumbprint = peer ? peer->GetSha1Thumbprint() : std::string();
        if (!peer || !same_fingerprint(fingerprint, thumbprint)) {
            throw exc::runtime_exc_t("Client fingerprint [%1] does not name the presented certificate [%2].",
                                     util::peer_text(fingerprint), thumbprint);
        }
        // The identity is the thumbprint computed from the certificate, not the client's text, so
        // its letter case does not depend on what the client typed.
        identity = thumbprint;
        return tls;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to accept SSl connection", e);
    }
}

// The context used here asks for no client certificate; who the client is gets settled afterwards,
// inside the encrypted stream, by the token or the JWT. `read_fingerprint` has to match the
// protocol of the tag: the connection token client sends a fingerprint first, the JWT client does
// not.
boost::shared_ptr<io::io_dev_t> CMtlSessionFactory::accept_by_token(
    const boost::shared_ptr<io::io_dev_t>& connection, bool read_fingerprint) {
    try {
        io::net::net_section().message("Accepting new mtl client by token");
        context_ptr_t context;
        {
            // Reload, check and creation form one step under the mutex, so two token clients
            // cannot both build a context. The lock ends before the handshake, and the local
            // pointer keeps the context alive from then on.
            std::lock_guard<std::mutex> lock(mutex_);
            if (storage_->ReloadServerCertificate()) {
                if (!storage_->HasServerCertificate()) {
                    client_context_.reset();
                    token_context_.reset();
                    throw exc::runtime_exc_t(
                        "Server certificate has been removed. Authentication by connection token is not "
                        "allowed.");
                }
                // Both contexts are renewed together, since a change is reported once and the
                // certificate path would not hear of it again.
                client_context_ = storage_->CreateSslContext(true);
                token_context_ = storage_->CreateSslContext(false);
            }
            // Empty for the first token client, and again after accept_by_certificate has noticed
            // a new certificate.
            if (!token_context_) {
                if (!storage_->HasServerCertificate()) {
                    throw exc::runtime_exc_t(
                        "Server certificate was not provided. Authentication by connection token is not "
                        "allowed.");
                }
                token_context_ = storage_->CreateSslContext(false);
            }
            context = token_context_;
        }
        return within_deadline(connection, handshake_timeout_ms_, [&] {
            if (read_fingerprint) {
                kavorrpc::note_session_start_step("client fingerprint");
                // The value is not used on this path, but the text must be taken off the
                // connection, or its bytes would be read as the start of the TLS handshake.
                read_client_fingerprint(connection);
            }
            kavorrpc::note_session_start_step("TLS handshake");
            return context->Accept(connection, false, false);
        });
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to accept connection by token", e);
    }
}

// The client sends a token and gets a coded reply; once accepted, it sends its certificate and its
// display name, in that order. The returned identity is the thumbprint of that certificate.
std::string CMtlSessionFactory::authenticate_connection_token(const boost::shared_ptr<io::io_dev_t>& tls) {
    try {
        logging::log_section_t& log = io::net::net_section();
        io::binary_stream_tt stream(tls);
        kavorrpc::note_session_start_step("connection token");
        log.message("Authenticating with connection token");
        log.message("Accepting connection token for new client");
        std::string token = io::read_utf16_string(stream, kMaxTokenBytes);
        int32_t code = pairing_->VerifyConnectionToken(token);
        // The client may try once more. `token` is overwritten, so the registration below records
        // the token that was really accepted.
        if (code == IMtlPairingManager::kTokenRequired) {
            send_token_reply(stream, IMtlPairingManager::kTokenRequired, "A connection token is required.");
            log.message("Accepting connection token for new client");
            token = io::read_utf16_string(stream, kMaxTokenBytes);
            code = pairing_->VerifyConnectionToken(token);
            // On the second try anything but acceptance counts as a refusal: a second 12 becomes
            // 10, so the exchange cannot go round in circles.
            if (code != IMtlPairingManager::kTokenAccepted) {
                code = IMtlPairingManager::kTokenRefused;
            }
        } else if (code != IMtlPairingManager::kTokenAccepted && code != IMtlPairingManager::kTokenRefused) {
            // An unknown code on the first try ends the attempt without a coded reply.
            throw exc::runtime_exc_t("Unknown result.");
        }
        if (code == IMtlPairingManager::kTokenRefused) {
            send_token_reply(stream, IMtlPairingManager::kTokenRefused,
                             "Failed to verify the client connection token.");
            // The refusal has already been written, so the client does not wait for it; the hold
            // delays the exception that ends this attempt, and occupies this connection's thread
            // meanwhile.
            sleep_(kRefusalHoldMs);
            throw exc::runtime_exc_t("Failed to verify the client connection token.");
        }
        send_token_reply(stream, IMtlPairingManager::kTokenAccepted,
                         "Connection token accepted successfully.");
        log.message("Accepting client cert");
        const auto certificate =
            crypto::openssl::CX509::CreateFromPem(io::read_utf16_string(stream, kMaxCertificateBytes));
        // Checked before the display name is read, so nothing is registered for a client without a
        // usable certificate.
        if (!certificate) {
            throw exc::runtime_exc_t("The client sent no certificate.");
        }
        log.message("Accepting client displayname");
        const std::string display_name = io::read_utf16_string(stream, kMaxDisplayNameBytes);
        const std::string identity = certificate->GetSha1Thumbprint();
        // Registered first and reloaded second, so that the storage reads its client certificates
        // after the new one has been handed over. The PEM is written anew from the parsed
        // certificate, so the client's original text is not passed on.
        pairing_->RegisterTokenClient(token, display_name, certificate->ToPem());
        storage_->ReloadClientCertificates();
        return identity;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to authenticate connection by connection token", e);
    }
}

std::string CMtlSessionFactory::authenticate_jwt(const boost::shared_ptr<io::io_dev_t>& tls) {
    // Declared outside the try because the handler needs it to send the refusal.
    io::binary_stream_tt stream(tls);
    try {
        kavorrpc::note_session_start_step("JWT");
        io::net::net_section().message("Authenticating with JWT token");
        // Read with read_string, unlike the UTF-16 texts of the connection token path, but under
        // the same size limit.
        const std::string token = io::read_string(stream, kMaxTokenBytes);
        jwt_storage_adapter_t storage(*storage_);
        const netlib::JwtClaims claims = netlib::ValidateJwtToken(token, storage, {});
        claims.Verify(storage);
        // Sent once both the validation and Verify have passed without throwing; the client may
        // take it as leave to send commands.
        SendPositiveAck(stream);
        return claims.GetClientFingerprint();
    } catch (const std::exception& e) {
        // The client gets the message lines without the trace lines, while the rethrown exception
        // keeps them for the server side. sleep_ is handed over so that any wait goes through the
        // factory's own function.
        SendNegativeAckFromException(stream, reason_of(e), sleep_);
        exc::rethrow_with_trace("Failed to authenticate connection by JWT token", e);
    }
}

}  // namespace server
}  // namespace mtl
