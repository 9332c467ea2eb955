// plug_common::CCertificateVerificationInfo: what the check of the backup server's certificate
// found during a handshake (the certificate, the chain error, what the fingerprint validator
// threw, the verdict), and the report text of the certificate:
//
//   const auto& info = collector->GetVerificationInfo();
//   if (!info.IsTrusted()) info.GetError()->raise();   // the validator's error, else the chain's
//   log(info.GetCertificateInformation());
//
// A value record; copies share the certificate and the errors, which are never changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/ssl_verify_exc.h"
#include "CommonLib/errors/exc_base.h"

namespace plug_common {

class CCertificateVerificationInfo {
public:
    CCertificateVerificationInfo() = default;
    CCertificateVerificationInfo(boost::shared_ptr<crypto::openssl::CX509> certificate,
                                 boost::shared_ptr<crypto::openssl::CSslVerifyExc> verifyError,
                                 boost::shared_ptr<exc::exc_base_t> fingerprintError, bool trusted);

    boost::shared_ptr<crypto::openssl::CX509> GetCertificate() const { return certificate_; }
    // A default error (code 0) when none is recorded.
    crypto::openssl::CSslVerifyExc GetVerifyError() const;
    // The fingerprint error when one is recorded, else the chain error (empty when neither).
    boost::shared_ptr<exc::exc_base_t> GetError() const;
    bool IsTrusted() const { return trusted_; }
    void SetTrusted(bool trusted) { trusted_ = trusted; }
    bool IsEmpty() const { return !certificate_; }

    // Upper-case hex; empty without certificate.
    std::string GetSha1Thumbprint() const;
    std::string GetSha256Thumbprint() const;
    // One-line names; empty without certificate.
    std::string GetSubjectName() const;
    std::string GetIssuerName() const;
    // -1 without certificate.
    int64_t GetVersion() const;
    // "Certificate information:\n   Issuer: %1\n   Subject: %2\n   Version: %3\n   SHA256
    // fingerprint: %4\n%5", the thumbprint's first half as %4 and the rest as %5.
    std::string GetCertificateInformation() const;

private:
    boost::shared_ptr<crypto::openssl::CX509> certificate_;
    boost::shared_ptr<crypto::openssl::CSslVerifyExc> verifyError_;
    boost::shared_ptr<exc::exc_base_t> fingerprintError_;
    bool trusted_ = false;
};

// Whether the code of the record's chain error is among `tolerated` (MakeToleratedVerifyErrors).
bool IsCertificateErrorTolerated(const std::vector<int>& tolerated, const CCertificateVerificationInfo& info);
bool IsCertificateErrorNotTolerated(const std::vector<int>& tolerated,
                                    const CCertificateVerificationInfo& info);

}  // namespace plug_common
