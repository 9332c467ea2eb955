/*
 * Holds certificate bytes behind one shared pointer, with GetBytes as the single place where a
 * missing vector is turned into an exception.
 */
#include "NetLib/netlib/ssl/x509_cert_blob.h"

#include <utility>

#include "CommonLib/errors/runtime_exc.h"

namespace netlib {
namespace ssl {

// The new shared vector exists even when `der` is empty, so a blob made here counts as
// initialized.
CX509CertBlob::CX509CertBlob(std::vector<unsigned char> der)
    : bytes_(std::make_shared<std::vector<unsigned char>>(std::move(der))) {}

CX509CertBlob::CX509CertBlob(std::shared_ptr<std::vector<unsigned char>> bytes) : bytes_(std::move(bytes)) {}

const std::vector<unsigned char>& CX509CertBlob::GetBytes() const {
    if (!bytes_) {
        throw exc::runtime_exc_t("Certificate is not initialized");
    }
    return *bytes_;
}

bool CX509CertBlob::operator==(const CX509CertBlob& other) const {
    // Compares contents, so blobs with separate vectors can be equal.
    return GetBytes() == other.GetBytes();
}

bool CX509CertBlob::operator!=(const CX509CertBlob& other) const {
    return !(*this == other);
}

}  // namespace ssl
}  // namespace netlib
