// test_support::recording_fingerprint_validator_t: the configuration's fingerprint pin that also
// notes whether it was asked, for tests that show when a server's fingerprint decides.
#pragma once

#include <atomic>
#include <string>

#include "plugin/config/fingerprint_validator.h"

namespace test_support {

class recording_fingerprint_validator_t : public plug_common::IHqsFingerprintValidator {
public:
    explicit recording_fingerprint_validator_t(std::string fingerprint) : pin_(std::move(fingerprint)) {}

    void Validate(const boost::shared_ptr<crypto::openssl::CX509>& certificate) override {
        asked_ = true;
        pin_.Validate(certificate);
    }
    bool asked() const { return asked_; }

private:
    plug_common::CConfigFingerprintValidator pin_;
    std::atomic<bool> asked_{false};
};

}  // namespace test_support
