/*
 * Records what an SSL connection does during its handshake and renders it as text for diagnosis.
 * The constructor hooks OpenSSL's message callback, which appends events to a bounded list while
 * the handshake runs. CollectBefore has to run ahead of the handshake and CollectAfter once it has
 * ended, since both ask the same SSL object and only the moment tells the offered version from the
 * negotiated one. All results gather in info_, from which DescribeCertificates prints a copy.
 * Failures in collecting or printing are logged and not passed on, so that diagnostics do not
 * disturb the connection.
 */
#include "CommonLib/crypto/openssl/ssl_info_collector.h"

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "CommonLib/crypto/openssl/Utility/evp_digests.h"
#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/evp_key.h"
#include "CommonLib/crypto/openssl/openssl_module.h"
#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/streams/array.h"
#include "CommonLib/text/hex_text.h"

namespace crypto {
namespace openssl {

namespace {

using bio_ptr_t = std::unique_ptr<BIO, decltype(&BIO_free)>;

// Keyed by the first byte of a handshake message, as OnMessage stores it. The map is built on the
// first call and only read afterwards. A type that is not listed is shown as its number.
const std::map<int32_t, const char*>& HandshakeNames() {
    static const std::map<int32_t, const char*> names = {
        {0, "hello request"},        {1, "client hello"},         {2, "server hello"},
        {3, "hello verify request"}, {4, "new session ticket"},   {11, "certificate"},
        {12, "server key exchange"}, {13, "certificate request"}, {14, "server hello done"},
        {15, "certificate verify"},  {16, "client key exchange"}, {20, "finished"},
        {22, "certificate status"},  {67, "next proto"},
    };
    return names;
}

// Keyed by the second byte of an alert. Some numbers also occur in the handshake table with
// another meaning, so the two must stay separate.
const std::map<int32_t, const char*>& AlertNames() {
    static const std::map<int32_t, const char*> names = {
        {0, "close notify"},
        {10, "unexpected message"},
        {20, "bad record_mac"},
        {21, "decryption failed"},
        {22, "record overflow"},
        {30, "decompression failure"},
        {40, "handshake failure"},
        {42, "bad certificate"},
        {43, "unsupported certificate"},
        {44, "certificate revoked"},
        {45, "certificate expired"},
        {46, "certificate unknown"},
        {47, "illegal parameter"},
        {48, "unknown ca"},
        {49, "access denied"},
        {50, "decode error"},
        {51, "decrypt error"},
        {60, "export restriction"},
        {70, "protocol version"},
        {71, "insufficient security"},
        {80, "internal error"},
        {90, "user cancelled"},
        {100, "no renegotiation"},
        {110, "unsupported extension"},
        {111, "certificate unobtainable"},
        {112, "unrecognised name"},
        {113, "bad certificate status response"},
        {114, "bad certificate hash value"},
        {115, "unknown psk identity"},
    };
    return names;
}

// An absent certificate becomes an empty string, which the printing code takes as "nothing to
// show".
std::string CertificatePem(X509* x509) {
    return x509 == nullptr ? std::string() : CX509::CreateFromX509(x509)->ToPem();
}

// The public key as PEM bytes; empty after any failure (logged).
std::vector<char> PublicKeyPem(const boost::shared_ptr<CEvpPublicKey>& key) noexcept {
    try {
        if (!key) {
            throw exc::runtime_exc_t("Public key cannot be null");
        }
        if (key->GetKey() == nullptr) {
            throw exc::runtime_exc_t("Invalid public key value");
        }
        bio_ptr_t bio(BIO_new(BIO_s_mem()), &BIO_free);
        if (!bio) {
            throw exc::runtime_exc_t("Unable to allocate buffer public key value");
        }
        if (PEM_write_bio_PUBKEY(bio.get(), key->GetKey()) != 1) {
            throw exc::runtime_exc_t("Failed to convert public key to string");
        }
        // The number of bytes waiting in the memory BIO is the length of the PEM text; it has to
        // fit an int because BIO_read counts in int.
        const int n = range_cast<int>(BIO_ctrl_pending(bio.get()));
        if (n < 1) {
            throw exc::runtime_exc_t("Incorrect key size");
        }
        std::vector<char> pem(static_cast<size_t>(n), '\0');
        int done = 0;
        // BIO_read may deliver less than was asked for, so each round continues at offset done
        // until all n bytes are in. A result below 1 ends the loop with an exception, as it would
        // otherwise never finish.
        while (done < n) {
            const int r = BIO_read(bio.get(), pem.data() + done, n - done);
            if (r < 1) {
                throw exc::runtime_exc_t("Failed to get public key");
            }
            done += r;
        }
        return pem;
    } catch (const std::exception& e) {
        logging::general_section().warning_with_exception("Unable to print public key value", e);
        return std::vector<char>();
    }
}

std::string TimeText(const ASN1_TIME* time) noexcept {
    try {
        if (time == nullptr) {
            throw exc::runtime_exc_t("Time cannot be null");
        }
        bio_ptr_t bio(BIO_new(BIO_s_mem()), &BIO_free);
        if (!bio) {
            throw exc::runtime_exc_t("Unable to allocate buffer for time parsing");
        }
        if (ASN1_TIME_print(bio.get(), time) == 0) {
            throw exc::runtime_exc_t("Failed to print time");
        }
        BUF_MEM* memory = nullptr;
        // This gives access to the BIO's own buffer without copying it, so the memory must not be
        // freed here.
        if (BIO_get_mem_ptr(bio.get(), &memory) <= 0 || memory == nullptr) {
            throw exc::runtime_exc_t("Failed to get time data");
        }
        // The buffer has no terminating zero, hence the explicit length. The string copies the
        // bytes before the BIO is destroyed on return.
        return std::string(memory->data, memory->length);
    } catch (const std::exception& e) {
        logging::general_section().warning_with_exception("Unable to print time", e);
        return std::string();
    }
}

std::string ValueOrUnknown(const std::string& value) {
    return value.empty() ? "Unknown" : value;
}

void WriteCertificateBlock(std::ostringstream& out, const char* title, const std::string& pem) noexcept {
    if (pem.empty()) {
        return;
    }
    try {
        const auto cert = CX509::CreateFromPem(pem);
        if (!cert) {
            throw exc::runtime_exc_t("Certificate data is not valid");
        }
        // Thumbprint, key hash and dates are computed before the title is written, so a failure in
        // one of them leaves no half-printed block in the output.
        const std::string thumbprint = cert->GetSha1Thumbprint();
        const std::vector<char> key_pem = PublicKeyPem(cert->GetPublicKey());
        const auto module = COpenSslModule::Instance();
        const auto hash = CalcSaltedSha256(*module, cnt::array_t<char>(key_pem.begin(), key_pem.end()),
                                           cnt::array_t<char>());
        const std::string hash_text = util::bytes_to_hex_spaced(hash->size(), hash->data());
        const std::string not_before = TimeText(X509_get0_notBefore(cert->GetX509()));
        const std::string not_after = TimeText(X509_get0_notAfter(cert->GetX509()));

        out << title << "\n";
        out << "  "
            << "Fingerprint: " << ValueOrUnknown(thumbprint) << "\n";
        out << "  "
            << "Public key SHA256: " << ValueOrUnknown(hash_text) << "\n";
        out << "  "
            << "Issuer: " << ValueOrUnknown(cert->GetIssuerName()) << "\n";
        out << "  "
            << "Subject Name: " << ValueOrUnknown(cert->GetSubjectName()) << "\n";
        out << "  "
            << "Version: " << cert->GetVersion() << "\n";
        out << "  "
            << "Not before: " << ValueOrUnknown(not_before) << "\n";
        out << "  "
            << "Not after: " << ValueOrUnknown(not_after) << "\n";
    } catch (const std::exception& e) {
        logging::general_section().warning_with_exception("Unable to print certificate info", e);
    }
}

}  // namespace

// The numbers for kind, direction and level are those OnMessage assigns; a change there must be
// repeated in these three functions and in the handshake checker.
const char* GetSslEventKindName(int32_t kind) {
    switch (kind) {
        case 0:
            return "Alert";
        case 1:
            return "Handshake";
        case 2:
            return "Other";
        default:
            return "Unknown";
    }
}

const char* GetSslEventDirectionName(int32_t direction) {
    switch (direction) {
        case 0:
            return "Incoming";
        case 1:
            return "Outgoing";
        default:
            return "Unknown";
    }
}

const char* GetSslEventLevelName(int32_t level) {
    switch (level) {
        case 0:
            return "Info";
        case 1:
            return "Warning";
        case 2:
            return "Fatal";
        default:
            return "Unknown";
    }
}

// The kind selects the table because codes overlap: 20 is "bad record_mac" for an alert but
// "finished" for a handshake message. Other kinds and unlisted codes come back as the decimal
// number.
std::string GetSslEventMessageName(int32_t kind, int32_t code) {
    const std::map<int32_t, const char*>* names = kind == 0   ? &AlertNames()
                                                  : kind == 1 ? &HandshakeNames()
                                                              : nullptr;
    if (names != nullptr) {
        const auto found = names->find(code);
        if (found != names->end()) {
            return found->second;
        }
    }
    return std::to_string(code);
}

// OpenSSL keeps the address of this object as the callback argument, so the collector must stay in
// place while it is registered. The SSL object is not owned and has to outlive the collector,
// whose destructor still uses it.
CSslInfoCollector::CSslInfoCollector(SSL* ssl) : ssl_(ssl) {
    if (ssl == nullptr) {
        throw exc::runtime_exc_t("SSL structure cannot be null");
    }
    SSL_set_msg_callback(ssl_, &CSslInfoCollector::OnMessage);
    SSL_set_msg_callback_arg(ssl_, this);
}

CSslInfoCollector::~CSslInfoCollector() {
    // Without this, a later message on the same connection would call into a destroyed collector.
    SSL_set_msg_callback(ssl_, nullptr);
    SSL_set_msg_callback_arg(ssl_, nullptr);
}

// Called by OpenSSL from within the SSL call that sends or receives the message, on that call's
// thread.
void CSslInfoCollector::OnMessage(int write_p, int /*version*/, int content_type, const void* buf, size_t len,
                                  SSL* ssl, void* arg) {
    if (arg == nullptr) {
        return;
    }
    auto* collector = static_cast<CSslInfoCollector*>(arg);
    const auto* bytes = static_cast<const unsigned char*>(buf);
    SSslEvent event;
    event.direction = write_p != 0 ? 1 : 0;
    // Alerts become 0, handshake messages 1 and all other content, such as record headers, 2.
    event.kind = content_type == SSL3_RT_ALERT ? 0 : content_type == SSL3_RT_HANDSHAKE ? 1 : 2;
    // An alert is two bytes, level then description: the bytes 2 and 40 give level 2 and code 40,
    // printed as "Fatal" and "handshake failure". A level byte other than 1 or 2 becomes 0.
    if (event.kind == 0 && len == 2 && bytes != nullptr) {
        event.level = bytes[0] == 1 ? 1 : bytes[0] == 2 ? 2 : 0;
        event.code = bytes[1];
    } else if (event.kind == 1 && len >= 1 && bytes != nullptr) {
        event.code = bytes[0];
    }
    try {
        // The state is read now because it moves on with the handshake; the text shows where the
        // connection stood when this message passed.
        const char* state = ssl != nullptr ? SSL_state_string_long(ssl) : nullptr;
        event.state = state != nullptr ? state : "";
        auto& events = collector->info_.events;
        // At the limit the oldest event makes room, so the end of the handshake is kept, which is
        // the part the checker's last-event test needs.
        if (events.size() >= kMaxEvents) {
            events.pop_front();
        }
        events.push_back(std::move(event));
    } catch (...) {
        // No exception may cross OpenSSL; an event lost to a failed allocation is only
        // diagnostics.
    }
}

void CSslInfoCollector::CollectBefore() noexcept {
    try {
        info_.highestAvailableVersion = SSL_get_version(ssl_);
        std::string ciphers;
        // SSL_get_cipher_list returns null past the last entry, which ends the loop. Each name is
        // followed by a colon, so two ciphers A and B give "A:B:".
        for (int index = 0;; ++index) {
            const char* name = SSL_get_cipher_list(ssl_, index);
            if (name == nullptr) {
                break;
            }
            ciphers += name;
            ciphers += ":";
        }
        info_.availableCiphers = ciphers;
        // The certificate stays the property of the SSL object, so it is not freed. If none is
        // set, the field keeps its value.
        if (X509* own = SSL_get_certificate(ssl_)) {
            info_.localCertificate = CertificatePem(own);
        }
    } catch (const std::exception& e) {
        logging::general_section().warning_with_exception("Failed to initialize SSL info collector", e);
    }
}

void CSslInfoCollector::CollectAfter() noexcept {
    try {
        // The get0 call lends the certificate without adding a reference, so there is nothing to
        // release. One try block covers all steps: an exception here leaves the later fields as
        // they were.
        info_.peerCertificate = CertificatePem(SSL_get0_peer_certificate(ssl_));
        info_.negotiatedVersion = SSL_get_version(ssl_);
        char shared[512] = {};
        // Passing 511 for a zeroed buffer of 512 keeps its last byte zero. A longer list is cut to
        // what fits.
        if (SSL_get_shared_ciphers(ssl_, shared, 511) != nullptr) {
            info_.sharedCiphers = shared;
        }
        if (!info_.sharedCiphers.empty()) {
            std::string supported_shared;
            // The returned stack belongs to the caller, but the ciphers in it do not, so only the
            // stack itself is freed. The names are copied into the set first, which lets the stack
            // go before the comparison starts.
            STACK_OF(SSL_CIPHER)* supported = SSL_get1_supported_ciphers(ssl_);
            if (supported != nullptr) {
                std::set<std::string> names;
                for (int i = 0; i < sk_SSL_CIPHER_num(supported); ++i) {
                    names.insert(SSL_CIPHER_get_name(sk_SSL_CIPHER_value(supported, i)));
                }
                sk_SSL_CIPHER_free(supported);
                std::istringstream pieces(info_.sharedCiphers);
                std::string piece;
                // Keeps the order of the shared list: shared "A:B:C" with A and C supported gives
                // "A:C". The colon goes in front of every name but the first, so none is left at
                // the end.
                while (std::getline(pieces, piece, ':')) {
                    if (names.count(piece) != 0) {
                        if (!supported_shared.empty()) {
                            supported_shared += ":";
                        }
                        supported_shared += piece;
                    }
                }
            }
            // Stays empty when nothing matches or no supported list could be had; together with a
            // non-empty shared list, the checker reports that as a failure.
            info_.supportedSharedCiphers = supported_shared;
        }
        const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl_);
        info_.chosenCipher = cipher != nullptr ? SSL_CIPHER_get_name(cipher) : "";
        const long result = SSL_get_verify_result(ssl_);
        // An expired certificate gives "[10]: certificate has expired". The empty string stands
        // for success, and the checker tests for exactly that.
        info_.verifyError = result == X509_V_OK ? std::string()
                                                : "[" + std::to_string(result) +
                                                      "]: " + X509_verify_cert_error_string(result);
    } catch (const std::exception& e) {
        logging::general_section().warning_with_exception("Failed to collect SSL info", e);
    }
}

std::string DescribeCertificates(const CSslInfoCollector& collector) noexcept {
    try {
        const SSslInfo info = collector.GetInfo();
        std::ostringstream out;
        out << "SSL info:"
            << "\n";
        out << "  "
            << "Highest available version: " << ValueOrUnknown(info.highestAvailableVersion) << "\n";
        out << "  "
            << "Negotiated version: " << ValueOrUnknown(info.negotiatedVersion) << "\n";
        out << "  "
            << "Available ciphers: " << ValueOrUnknown(info.availableCiphers) << "\n";
        out << "  "
            << "Shared ciphers: " << ValueOrUnknown(info.sharedCiphers) << "\n";
        // Two empty cases are told apart: shared ciphers without a supported one print "No
        // supported ciphers", while no shared list at all prints "Unknown".
        out << "  "
            << "Supported shared ciphers: "
            << (!info.sharedCiphers.empty() && info.supportedSharedCiphers.empty()
                    ? std::string("No supported ciphers")
                    : ValueOrUnknown(info.supportedSharedCiphers))
            << "\n";
        out << "  "
            << "Chosen cipher: " << ValueOrUnknown(info.chosenCipher) << "\n";
        WriteCertificateBlock(out, "Local certificate: ", info.localCertificate);
        WriteCertificateBlock(out, "Peer certificate: ", info.peerCertificate);
        out << "SSL events:"
            << "\n";
        for (const SSslEvent& event : info.events) {
            // Events of kind 2 are left out of the text, though they take up places in the bounded
            // list.
            if (event.kind == 2) {
                continue;
            }
            // A received fatal alert 40 prints as "(Fatal)", "[Alert - Incoming]" and then the
            // state followed by ": handshake failure", with tabs between the parts.
            out << "  "
                << format_message("(%1)\t[%2 - %3]\t%4: %5", GetSslEventLevelName(event.level),
                                  GetSslEventKindName(event.kind), GetSslEventDirectionName(event.direction),
                                  event.state, GetSslEventMessageName(event.kind, event.code))
                << "\n";
        }
        return out.str();
    } catch (const std::exception& e) {
        // Only allocation can fail here; the description is diagnostics.
        logging::general_section().warning_with_exception("Unable to print certificate info", e);
        return std::string();
    }
}

}  // namespace openssl
}  // namespace crypto
