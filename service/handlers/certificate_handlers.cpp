// The handlers of the methods that store and list the central server's connection parameters,
// and of the two notifications the service only records.
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "network/network_endpoint.h"
#include "service/database/hqs_certificate.h"
#include "service/handlers/handler_frame.h"
#include "service/handlers/handlers.h"
#include "service/storage/storage_manager.h"
#include "service/storage/storage_sync.h"
#include "service/tpx_section.h"

namespace handlers {
namespace {

using detail::ending_t;
using detail::handler_frame_t;

// The certificate queries read the stored text as a certificate: one that holds none would make
// them fail for every caller until another is set, so it is refused before anything is replaced.
// The database gives a text back up to its first zero byte, so a text with one would be stored as
// less than was checked: refused too, whatever follows the byte. The error names the argument,
// never its bytes.
void check_certificate_text(const std::string& certBytes) {
    try {
        if (certBytes.find('\0') != std::string::npos) {
            throw exc::runtime_exc_t("The text holds a zero byte.");
        }
        crypto::openssl::CX509::CreateFromPem(certBytes);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Argument 'certBytes' holds no PEM certificate: nothing was stored", e);
    }
}

// The key would come back cut at a zero byte as well, and the notifications fail on it later.
void check_key_text(const std::string& keyBytes) {
    if (keyBytes.find('\0') != std::string::npos) {
        throw exc::runtime_exc_t("Argument 'keyBytes' holds a zero byte: nothing was stored");
    }
}

}  // namespace

void HandleSetDorvexAuthClient(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out) {
    // The certificate and the key are written to no log line; the failure texts that can reach
    // the log name arguments and endpoints, never their values.
    handler_frame_t("Set DORVEX API client authentication parameters", out)
        .run(
            [&] {
                const std::vector<std::string> endpoints = in.GetMultibyteArray("endpoints");
                const std::string certBytes = in.GetMultibyte("certBytes");
                std::string keyBytes;
                if (in.HasArgument("keyBytes")) {
                    try {
                        keyBytes = in.GetSecuredMultibyte("keyBytes");
                    } catch (const std::exception&) {
                        // The reader's texts may quote the unscrambled bytes: name the argument only.
                        throw exc::runtime_exc_t(
                            "Failed to retrieve value of the secured multibyte attribute '%1'.",
                            std::string("keyBytes"));
                    }
                }
                const std::vector<io::net::CNetworkEndpoint> parsed = io::net::ParseEndpoints(endpoints);
                // No endpoints and an empty text are the storage manager's refusals.
                if (!parsed.empty() && !certBytes.empty()) {
                    check_certificate_text(certBytes);
                    check_key_text(keyBytes);
                }
                storage::StoreHqsConnectionParameters(parsed, certBytes, keyBytes);
            },
            [](const std::string& what) {
                return format_positional("Failed to set DORVEX API authentication parameters due to %1",
                                         what);
            });
}

void HandleEnumStoredCertificates(const wrap::CInvokeInputArgs&, wrap::CInvokeOutputArgsBuilder& out) {
    handler_frame_t("Get DORVEX API client certificates", out)
        .run(
            [&] {
                const std::string list = CertificateListToXml(storage::GetCertificates());
                service::tpx_section().message("Stored certificates list: %1", list);
                out.SetMultibyte("certificateList", list);
            },
            [](const std::string& what) {
                return format_positional("Failed to get DORVEX API client certificates due to %1", what);
            });
}

void HandleGetLastCertificate(const wrap::CInvokeInputArgs&, wrap::CInvokeOutputArgsBuilder& out) {
    handler_frame_t("Get DORVEX API last client certificate", out)
        .run(
            [&] {
                const boost::optional<SHqsCertificate> last = storage::GetLastCertificate();
                if (last) {
                    const std::string text = CertificateToXml(*last, false);
                    service::tpx_section().message("Stored certificates list: %1", text);
                    out.SetMultibyte("certificate", text);
                }
            },
            [](const std::string& what) {
                return format_positional("Failed to get DORVEX API last client certificate due to %1", what);
            });
}

void HandleRescanRequired(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out) {
    handler_frame_t("Rescan required [notification]", out, ending_t::kOk)
        .run(
            [&] {
                service::tpx_section().message("Rescan required was invoked for dataset %1",
                                               in.GetMultibyte("dataset"));
            },
            [](const std::string& what) {
                return format_positional("Failed invoke rescan required  due to %1", what);
            });
}

void HandleDeleteSnapshot(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out) {
    handler_frame_t("Delete snapshot [notification]", out, ending_t::kOk)
        .run(
            [&] {
                service::tpx_section().message("Delete snapshot was invoked for dataset %1",
                                               in.GetMultibyte("dataset"));
            },
            [](const std::string& what) {
                return format_positional("Failed invoke delete snapshot due to %1", what);
            });
}

}  // namespace handlers
