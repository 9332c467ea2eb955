// The pin of the central backup server's certificate: the fingerprint configured as
// "hqsFingerprint", written as the certificate's SHA-1 or SHA-256 thumbprint in hex, either case:
//
//   plug_common::CConfigFingerprintValidator validator(parameters.fingerprint);
//   validator.Validate(server_certificate);   // CFingerprintMismatchedException when it differs
//
// Nothing but the case is normalised: separators such as ":" or blanks make it fail, and an empty
// fingerprint never matches. Validators are immutable; any thread may use them.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/errors/exc_base.h"

namespace plug_common {

class IHqsFingerprintValidator {
public:
    virtual ~IHqsFingerprintValidator() = default;
    // Returns to accept the server's certificate, throws to refuse it.
    virtual void Validate(const boost::shared_ptr<crypto::openssl::CX509>& certificate) = 0;
};

// "Unknown Kavor Hqs server fingerprint [%1]" with the expected fingerprint; clone and raise keep
// the class.
class CFingerprintMismatchedException : public exc::exc_base_t {
public:
    explicit CFingerprintMismatchedException(const std::string& expectedFingerprint);
    CFingerprintMismatchedException(const CFingerprintMismatchedException&) = default;
    CFingerprintMismatchedException& operator=(const CFingerprintMismatchedException&) = default;
    ~CFingerprintMismatchedException() override;

    boost::shared_ptr<exc::exc_base_t> clone() const override;
    [[noreturn]] void raise() const override;
};

class CConfigFingerprintValidator : public IHqsFingerprintValidator {
public:
    explicit CConfigFingerprintValidator(std::string expectedFingerprint);

    // Accepts when the SHA-1 thumbprint, else the SHA-256 one, equals the expected fingerprint
    // ignoring case; otherwise throws CFingerprintMismatchedException.
    void Validate(const boost::shared_ptr<crypto::openssl::CX509>& certificate) override;

private:
    const std::string expectedFingerprint_;
};

// The pin with trust on first use: with a configured fingerprint it validates as
// CConfigFingerprintValidator does. Without one it opens the plug-in configuration beside the
// program (CPluginCommonConfig in writing mode on GetModuleFolder()): a stored "hqsFingerprint"
// is validated; none stores the certificate's SHA-1 thumbprint and saves the file. Any failure
// there, a mismatch included, gets the trace line "Failed to save the HQS fingerprint in the
// configuration file". Within the process one check-and-store runs at a time; the file's lock
// orders each load and each save between processes, not the pair.
class CConfigFingerprintValidatorWithStoring : public IHqsFingerprintValidator {
public:
    explicit CConfigFingerprintValidatorWithStoring(std::string expectedFingerprint);

    void Validate(const boost::shared_ptr<crypto::openssl::CX509>& certificate) override;

private:
    const std::string expectedFingerprint_;
};

}  // namespace plug_common
