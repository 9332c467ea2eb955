// mtl::server::CMtlSessionFactory: the kRPC session factory of the MTL session type (GUID
// {319E5E73-0933-41A4-AB94-524B848DD986}). For each connection it reads the 4-byte
// authentication tag, acknowledges it (i32 -1), runs the TLS handshake with the service's
// server certificate, checks the client and returns a session (mtl_session.h) whose command
// sets see the client's identity as the argument "ConnectedClientFingerprint":
//
//   "CERT"  UTF-16 fingerprint text, TLS with a trusted client certificate that the text names
//           (hex digits compared without regard to case; the certificate's thumbprint becomes
//           the identity)
//   "TOKN"  UTF-16 fingerprint text (logged only), TLS without client certificate, connection
//           token exchange (codes 10, 11, 12), client certificate and display name; identity =
//           the certificate's thumbprint
//   "JWT "  TLS without client certificate, a narrow-string JWT (NetLib/netlib/jwt_token.h)
//           answered with -1 or -2 and the reason; identity = the token's client fingerprint
//   "NTLM" and any other tag are refused after the acknowledge.
//
// Every refusal is an exception out of CreateRawSocketSession under the trace line "Failed to accept MTL
// session"; the transport logs it and closes the connection. A refused token or JWT is answered
// first and the connection held for 2000 ms.
//
// The client's part before TLS is up (the fingerprint text) and the TLS handshake together must
// end within the handshake time-out; otherwise the connection is closed and the session refused
// with "The client did not complete the TLS handshake within %1 ms.", so a client that stalls
// holds no more than its own connection.
//
// Each text the client sends before its session is authenticated is bounded in its stored and
// its inflated bytes (kMax...Bytes below); past the bound it is refused before it is read whole
// or inflated, with the reader's error, which gives its length, never the text. A text the
// client chose is logged cut short (util::peer_text). The sessions' frames take their memory
// and time from the process's frame budget (mtl/utility/frame_budget.h); each session is given
// its connection's peer text, which the line of a late frame's cut names.
//
// On a kRPC client processor's thread each step is named for the connection's bounded start
// (rpc/session_start.h: "authentication tag", "client fingerprint", "TLS handshake", "connection
// token", "JWT"), which the transport's own deadline covers as a whole, up to the session's first
// command.
//
// Thread-safety: CreateRawSocketSession runs on every connection's thread at once. The mutex
// guards the two TLS contexts only: a handshake takes its context under it and runs without it,
// so handshakes of different connections run side by side; authenticated sessions run in
// parallel and share the command sets.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/ssl_context.h"
#include "CommonLib/streams/io_dev.h"
#include "CommonLib/text/guid.h"
#include "mtl/mtl_command_set.h"
#include "mtl/server/mtl_cert_storage.h"
#include "mtl/server/mtl_pairing_manager.h"
#include "rpc/session_factory.h"

namespace mtl {
namespace server {

class CMtlSessionFactory : public kavorrpc::ISessionFactory {
public:
    using command_sets_t = std::vector<IMTLCommandSet::ptr_t>;
    // How a refusal holds the connection before it ends (milliseconds).
    using sleep_t = std::function<void(int32_t)>;

    static constexpr int32_t kRefusalHoldMs = 2000;
    // How long a client may take for its fingerprint text and TLS handshake (milliseconds).
    static constexpr int32_t kHandshakeTimeoutMs = 60000;
    // The authentication tags, as the little-endian u32 of their four bytes.
    static constexpr uint32_t kTagCert = 0x54524543;   // "CERT"
    static constexpr uint32_t kTagToken = 0x4E4B4F54;  // "TOKN"
    static constexpr uint32_t kTagJwt = 0x2054574A;    // "JWT "
    static constexpr uint32_t kTagNtlm = 0x4D4C544E;   // "NTLM"
    // The most bytes, stored and inflated alike, of each text a client sends before its session
    // is authenticated; a longer one is refused as soon as either passes the bound. A
    // fingerprint text is 40 hex digits (80 bytes of UTF-16); a connection token, a JWT and a
    // certificate in PEM form need a few KiB.
    static constexpr uint64_t kMaxFingerprintBytes = 512;
    static constexpr uint64_t kMaxTokenBytes = 65536;
    static constexpr uint64_t kMaxCertificateBytes = 65536;
    static constexpr uint64_t kMaxDisplayNameBytes = 4096;

    // The MTL session type, kavorrpc::MtlSessionType (rpc/session_types.h).
    static guid::guid_t SessionType();

    // Asks the storage for a server certificate and, when there is one, makes the context of
    // the certificate sessions ("Server certificate found. Initializing ssl context for future
    // sessions." / "Server certificate was not provided. Only NTLM authentication is
    // allowed."). `sleep` is the wait of a refusal (tests record it instead);
    // `handshake_timeout_ms` bounds each handshake (see the file comment).
    CMtlSessionFactory(IMtlCertStorage::ptr_t storage, IMtlPairingManager::ptr_t pairing,
                       command_sets_t jwt_command_sets, command_sets_t certificate_command_sets,
                       sleep_t sleep = sleep_t(), int32_t handshake_timeout_ms = kHandshakeTimeoutMs);
    // One list for both kinds of session.
    CMtlSessionFactory(IMtlCertStorage::ptr_t storage, IMtlPairingManager::ptr_t pairing,
                       const command_sets_t& command_sets);
    ~CMtlSessionFactory() override;

    // True for the MTL session type only.
    bool IsRawSocketSessionType(const guid::guid_t& type) override;
    bool IsThrottledSessionType(const guid::guid_t& type) override;
    bool IsLocalSessionType(const guid::guid_t& type) override;
    // Always empty: no MTL session runs on the bare stream.
    kavorrpc::IKRpcSession::ptr_t CreateStreamSession(const boost::shared_ptr<kavorrpc::CDataStream>& stream,
                                                      const guid::guid_t& type) override;
    kavorrpc::IKRpcSession::ptr_t CreateRawSocketSession(const boost::shared_ptr<io::io_dev_t>& connection,
                                                         const guid::guid_t& type, const std::string& peer,
                                                         bool flag) override;
    // Always exc::runtime_exc_t "Unexpected local sessiontype.".
    kavorrpc::IKRpcSession::ptr_t CreateLocalSession(const boost::shared_ptr<io::io_dev_t>& device,
                                                     const guid::guid_t& type,
                                                     const std::string& connection_id) override;

private:
    using context_ptr_t = boost::shared_ptr<crypto::openssl::CSslContext>;

    boost::shared_ptr<io::io_dev_t> accept_by_certificate(const boost::shared_ptr<io::io_dev_t>& connection,
                                                          std::string& identity);
    boost::shared_ptr<io::io_dev_t> accept_by_token(const boost::shared_ptr<io::io_dev_t>& connection,
                                                    bool read_fingerprint);
    std::string authenticate_connection_token(const boost::shared_ptr<io::io_dev_t>& tls);
    std::string authenticate_jwt(const boost::shared_ptr<io::io_dev_t>& tls);
    std::string read_client_fingerprint(const boost::shared_ptr<io::io_dev_t>& connection);

    const IMtlCertStorage::ptr_t storage_;
    const IMtlPairingManager::ptr_t pairing_;
    const command_sets_t jwt_command_sets_;
    const command_sets_t certificate_command_sets_;
    const sleep_t sleep_;
    const int32_t handshake_timeout_ms_;
    std::mutex mutex_;
    context_ptr_t client_context_;  // guarded by mutex_
    context_ptr_t token_context_;   // guarded by mutex_
};

}  // namespace server
}  // namespace mtl
