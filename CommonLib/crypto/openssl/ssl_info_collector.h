// crypto::openssl::CSslInfoCollector: what one TLS handshake offered, negotiated and exchanged,
// for the log of a failed handshake and for its probable cause (ssl_handshake_checker.h). It
// watches the SSL object through OpenSSL's message callback from construction to destruction:
//
//   CSslInfoCollector collector(ssl);          // right after SSL_new
//   collector.CollectBefore();                 // before the first handshake step
//   if (SSL_accept(ssl) != 1) {
//       collector.CollectAfter();
//       logging::general_section().warning("Failed to accept SSL connection: %1",
//                                          DescribeCertificates(collector));
//   }
//
// It keeps the last 20 messages (alerts, handshake messages and every other record type).
// Nothing here throws once the collector exists: failures to collect or describe are logged as
// warnings. A collector belongs to the thread that runs the handshake; OpenSSL calls the
// callback on that thread. The SSL object is not owned and must outlive the collector.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include <openssl/ssl.h>

namespace crypto {
namespace openssl {

// One message seen by the callback.
struct SSslEvent {
    int32_t direction = 0;  // 0 received, 1 sent
    int32_t kind = 0;       // 0 alert, 1 handshake message, 2 any other record content type
    int32_t level = 0;      // alerts of 2 bytes: 1 warning, 2 fatal, else 0
    int32_t code = 0;       // alert description or handshake type, else 0
    std::string state;      // SSL_state_string_long when the message passed
};

struct SSslInfo {
    std::string highestAvailableVersion;  // SSL_get_version before the handshake
    std::string negotiatedVersion;        // SSL_get_version after it
    std::string availableCiphers;         // "A:B:" in priority order
    std::string sharedCiphers;            // what both offered (server side only)
    std::string supportedSharedCiphers;   // sharedCiphers filtered by the supported ones, "A:B"
    std::string chosenCipher;
    std::string localCertificate;  // PEM
    std::string peerCertificate;   // PEM
    std::string verifyError;       // "[<result>]: <text>" or empty for X509_V_OK
    std::deque<SSslEvent> events;  // oldest first, at most kMaxEvents
};

class CSslInfoCollector {
public:
    static const size_t kMaxEvents = 20;

    // Installs the message callback on `ssl`. exc::runtime_exc_t "SSL structure cannot be
    // null" for a null pointer.
    explicit CSslInfoCollector(SSL* ssl);
    // Removes the callback and its argument.
    ~CSslInfoCollector();
    CSslInfoCollector(const CSslInfoCollector&) = delete;
    CSslInfoCollector& operator=(const CSslInfoCollector&) = delete;

    // The offered side: highest version, cipher list, own certificate. Never throws (a failure
    // logs "Failed to initialize SSL info collector"; what was filled stays).
    void CollectBefore() noexcept;
    // The negotiated side: peer certificate, version, shared, supported shared and chosen
    // ciphers, verify result. Never throws ("Failed to collect SSL info").
    void CollectAfter() noexcept;

    // What was collected; the checker and the description work on copies. The writable form
    // serves callers that complete or replace what was seen (and tests).
    const SSslInfo& GetInfo() const { return info_; }
    SSslInfo& GetInfo() { return info_; }

    // The message callback (SSL_set_msg_callback's signature); ignores a null `arg`. Public
    // so that tests can feed it messages.
    static void OnMessage(int write_p, int version, int content_type, const void* buf, size_t len, SSL* ssl,
                          void* arg);

private:
    SSL* ssl_;
    SSslInfo info_;
};

// The description of everything collected: the info block, the local and peer certificate
// blocks (nothing for an absent certificate) and the events except those of kind 2, e.g.
// "  (Fatal)\t[Alert - Incoming]\t<state>: bad certificate". Never throws; a certificate
// block that fails keeps its lines so far and logs "Unable to print certificate info".
std::string DescribeCertificates(const CSslInfoCollector& collector) noexcept;

// The names of the description: kind, direction and level ("Unknown" for other values), and
// the message name of a kind and code (the decimal code when no name is known).
const char* GetSslEventKindName(int32_t kind);
const char* GetSslEventDirectionName(int32_t direction);
const char* GetSslEventLevelName(int32_t level);
std::string GetSslEventMessageName(int32_t kind, int32_t code);

}  // namespace openssl
}  // namespace crypto
