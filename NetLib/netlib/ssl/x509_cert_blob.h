// netlib::ssl::CX509CertBlob: one X.509 certificate as its DER bytes, the form in which the HTTP
// client's trust and the host-certificate retrieval pass certificates around:
//
//   netlib::ssl::CX509CertBlob blob(cert->ToDer());
//   netlib::ssl::CCertUtils::CertificateToPem(blob);       // cert_utils.h
//   if (blob == other) ...                                  // same DER bytes
//
// Copies share the bytes (a shared pointer to one vector). A blob made without bytes is "not
// initialized": reading its bytes, comparing or copying it throws exc::runtime_exc_t
// "Certificate is not initialized". A blob with an empty vector is initialized. The bytes are
// never changed through the blob, so copies may be read from several threads.
#pragma once

#include <memory>
#include <vector>

namespace netlib {
namespace ssl {

class CX509CertBlob {
public:
    // Not initialized.
    CX509CertBlob() = default;
    // Holds `der` (not checked to be DER).
    explicit CX509CertBlob(std::vector<unsigned char> der);
    // Shares `bytes` (null: not initialized).
    explicit CX509CertBlob(std::shared_ptr<std::vector<unsigned char>> bytes);

    bool IsInitialized() const { return static_cast<bool>(bytes_); }
    // The bytes; "Certificate is not initialized" without them.
    const std::vector<unsigned char>& GetBytes() const;
    // The shared vector (may be null).
    const std::shared_ptr<std::vector<unsigned char>>& GetData() const { return bytes_; }

    // Same length and same bytes (two empty vectors are equal); "Certificate is not initialized"
    // when either blob is not.
    bool operator==(const CX509CertBlob& other) const;
    bool operator!=(const CX509CertBlob& other) const;

private:
    std::shared_ptr<std::vector<unsigned char>> bytes_;
};

}  // namespace ssl
}  // namespace netlib
