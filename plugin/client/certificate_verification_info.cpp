#include "plugin/client/certificate_verification_info.h"

#include <utility>

namespace plug_common {

CCertificateVerificationInfo::CCertificateVerificationInfo(
    boost::shared_ptr<crypto::openssl::CX509> certificate,
    boost::shared_ptr<crypto::openssl::CSslVerifyExc> verifyError,
    boost::shared_ptr<exc::exc_base_t> fingerprintError, bool trusted)
    : certificate_(std::move(certificate)),
      verifyError_(std::move(verifyError)),
      fingerprintError_(std::move(fingerprintError)),
      trusted_(trusted) {}

crypto::openssl::CSslVerifyExc CCertificateVerificationInfo::GetVerifyError() const {
    return verifyError_ ? *verifyError_ : crypto::openssl::CSslVerifyExc();
}

boost::shared_ptr<exc::exc_base_t> CCertificateVerificationInfo::GetError() const {
    if (fingerprintError_) {
        return fingerprintError_;
    }
    return verifyError_;
}

std::string CCertificateVerificationInfo::GetSha1Thumbprint() const {
    return certificate_ ? certificate_->GetSha1Thumbprint() : std::string();
}

std::string CCertificateVerificationInfo::GetSha256Thumbprint() const {
    return certificate_ ? certificate_->GetSha256Thumbprint() : std::string();
}

std::string CCertificateVerificationInfo::GetSubjectName() const {
    return certificate_ ? certificate_->GetSubjectName() : std::string();
}

std::string CCertificateVerificationInfo::GetIssuerName() const {
    return certificate_ ? certificate_->GetIssuerName() : std::string();
}

int64_t CCertificateVerificationInfo::GetVersion() const {
    return certificate_ ? certificate_->GetVersion() : -1;
}

std::string CCertificateVerificationInfo::GetCertificateInformation() const {
    const std::string thumbprint = GetSha256Thumbprint();
    const size_t half = thumbprint.size() / 2;
    return "Certificate information:\n   Issuer: " + GetIssuerName() + "\n   Subject: " + GetSubjectName() +
           "\n   Version: " + std::to_string(GetVersion()) +
           "\n   SHA256 fingerprint: " + thumbprint.substr(0, half) + "\n" + thumbprint.substr(half);
}

bool IsCertificateErrorTolerated(const std::vector<int>& tolerated,
                                 const CCertificateVerificationInfo& info) {
    return crypto::openssl::IsVerifyErrorTolerated(tolerated, info.GetVerifyError());
}

bool IsCertificateErrorNotTolerated(const std::vector<int>& tolerated,
                                    const CCertificateVerificationInfo& info) {
    return !IsCertificateErrorTolerated(tolerated, info);
}

}  // namespace plug_common
