/*
 * Decides whether the backup server's certificate is the expected one by comparing its thumbprints
 * with a configured text. The plain validator compares and throws the mismatch exception. The
 * storing one delegates to it when it was given a fingerprint; otherwise it loads the
 * configuration, and either validates against the fingerprint found there or records the
 * certificate's own. A normal return is the only sign of acceptance, so callers have to let the
 * exceptions through.
 */
#include "plugin/config/fingerprint_validator.h"

#include <mutex>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/text/string_ops.h"
#include "NetLib/netlib/plugin_common_section.h"
#include "plugin/config/plugin_common_config.h"
#include "plugin/module_path.h"
#include "plugin/string_helpers.h"

namespace plug_common {

CFingerprintMismatchedException::CFingerprintMismatchedException(const std::string& expectedFingerprint)
    : exc::exc_base_t(format_message("Unknown Kavor Hqs server fingerprint [%1]", expectedFingerprint)) {}

CFingerprintMismatchedException::~CFingerprintMismatchedException() = default;

boost::shared_ptr<exc::exc_base_t> CFingerprintMismatchedException::clone() const {
    return boost::make_shared<CFingerprintMismatchedException>(*this);
}

// Throws by the concrete class, so a handler for CFingerprintMismatchedException still matches
// when the exception is raised through a pointer or reference to its base.
void CFingerprintMismatchedException::raise() const {
    throw CFingerprintMismatchedException(*this);
}

CConfigFingerprintValidator::CConfigFingerprintValidator(std::string expectedFingerprint)
    : expectedFingerprint_(std::move(expectedFingerprint)) {}

void CConfigFingerprintValidator::Validate(const boost::shared_ptr<crypto::openssl::CX509>& certificate) {
    // An empty fingerprint never matches: a thumbprint is never empty.
    if (util::str_equal_nocase(certificate->GetSha1Thumbprint(), expectedFingerprint_) ||
        util::str_equal_nocase(certificate->GetSha256Thumbprint(), expectedFingerprint_)) {
        return;
    }
    throw CFingerprintMismatchedException(expectedFingerprint_);
}

CConfigFingerprintValidatorWithStoring::CConfigFingerprintValidatorWithStoring(
    std::string expectedFingerprint)
    : expectedFingerprint_(std::move(expectedFingerprint)) {}

void CConfigFingerprintValidatorWithStoring::Validate(
    const boost::shared_ptr<crypto::openssl::CX509>& certificate) {
    if (!expectedFingerprint_.empty()) {
        CConfigFingerprintValidator(expectedFingerprint_).Validate(certificate);
        return;
    }
    // Trust on first use: the configuration beside the program keeps the first server's
    // thumbprint; every later server must match it.
    // One check-and-store at a time in the process, so two first connections cannot both find
    // the fingerprint empty and store different ones.
    static std::mutex storing;
    const std::lock_guard<std::mutex> hold(storing);
    logging::trace_t trace(plugin_common_section(), "Check whether the fingerprint needs to be stored");
    try {
        // Loaded afresh on each call, because expectedFingerprint_ is const and stays empty in
        // this validator: a second call finds what the first one saved and validates against it.
        CPluginCommonConfig config(PathToWide(GetModuleFolder()), true);
        const std::string stored = config.GetHqsServerParameters()->fingerprint;
        if (!stored.empty()) {
            plugin_common_section().verbose("fingerprint is already set; validate it instead of storing");
            CConfigFingerprintValidator(stored).Validate(certificate);
        } else {
            plugin_common_section().verbose("Storing fingerprint");
            // The SHA-1 form is enough for later checks, since the plain validator tries that
            // thumbprint first. Save follows at once, as other processes and later runs know only
            // the file.
            config.SetHqsFingerprint(certificate->GetSha1Thumbprint());
            config.Save();
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to save the HQS fingerprint in the configuration file", e);
    }
    trace.ok();
}

}  // namespace plug_common
