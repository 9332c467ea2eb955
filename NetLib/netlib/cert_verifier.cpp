/*
 * Verifies the certificate held in a caller's OpenSSL store context, downloading revocation lists
 * as it goes. Verify builds a private store and context around the caller's trusted store,
 * untrusted certificates and parameters, runs X509_verify_cert on them, then copies the error and
 * its depth back. During that run OpenSSL calls back into static hooks that look up issuers,
 * download CRLs, hold the leaf's CRL to the live time and decide which errors the configured mode
 * accepts. The CRL and verify hooks find their settings in the context's ex_data, so these must be
 * attached before the run starts.
 */
#include "NetLib/netlib/cert_verifier.h"

#include <cstdint>
#include <ctime>
#include <exception>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <openssl/ssl.h>

#include <boost/make_shared.hpp>
// After Boost: cpprest's headers define macros that clash with Boost's names.
#include <cpprest/http_client.h>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/ssl_exc.h"
#include "CommonLib/crypto/openssl/ssl_verify_exc.h"
#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/text/string_ops.h"
#include "NetLib/netlib/plugin_common_section.h"

namespace plug_common {

namespace {

using crypto::openssl::CSslExc;
using crypto::openssl::CX509;

using store_ptr_t = std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)>;
using context_ptr_t = std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)>;

// The stack owns the CRLs pushed into it, so each element is freed along with the stack;
// sk_X509_CRL_free alone would leak them.
struct crl_stack_free_t {
    void operator()(STACK_OF(X509_CRL) * stack) const { sk_X509_CRL_pop_free(stack, X509_CRL_free); }
};
using crl_stack_ptr_t = std::unique_ptr<STACK_OF(X509_CRL), crl_stack_free_t>;

// The private store keeps the caller's trusted store in its application slot: issuers and
// trusted certificates are looked up there, with its lookups (a CA folder included).
constexpr int kCallerStoreSlot = 0;

// The result is borrowed: no reference is added, so it is valid only while the caller's context
// keeps its store. It is null when the context has no store or the slot was not filled.
X509_STORE* CallerStore(X509_STORE_CTX* context) {
    X509_STORE* own = X509_STORE_CTX_get0_store(context);
    return own != nullptr ? static_cast<X509_STORE*>(X509_STORE_get_ex_data(own, kCallerStoreSlot)) : nullptr;
}

// A context over the caller's store with the verification parameters of `context` (for the
// validity times by which OpenSSL prefers one issuer over another), for one look-up.
context_ptr_t LookupContext(X509_STORE_CTX* context) {
    X509_STORE* store = CallerStore(context);
    context_ptr_t lookup(store != nullptr ? X509_STORE_CTX_new() : nullptr, &X509_STORE_CTX_free);
    if (lookup && (X509_STORE_CTX_init(lookup.get(), store, nullptr, nullptr) != 1 ||
                   X509_VERIFY_PARAM_set1(X509_STORE_CTX_get0_param(lookup.get()),
                                          X509_STORE_CTX_get0_param(context)) != 1)) {
        // A context that could not be fully set up is dropped, so both look-up hooks below see
        // null and report that nothing was found.
        lookup.reset();
    }
    return lookup;
}

// The issuer comes back with its own reference, so it outlives the temporary look-up context, and
// the OpenSSL code that called the hook releases it. A result of 0 means no issuer was found,
// which OpenSSL reports as an ordinary chain error.
int GetIssuerFromCallerStore(X509** issuer, X509_STORE_CTX* context, X509* cert) {
    const context_ptr_t lookup = LookupContext(context);
    return lookup ? X509_STORE_CTX_get1_issuer(issuer, lookup.get(), cert) : 0;
}

// The returned stack and the references in it belong to the caller of the hook; the temporary
// context keeps none of them.
STACK_OF(X509) * LookupCertsInCallerStore(X509_STORE_CTX* context, const X509_NAME* name) {
    const context_ptr_t lookup = LookupContext(context);
    return lookup ? X509_STORE_CTX_get1_certs(lookup.get(), name) : nullptr;
}

// Null when no parameters were attached, and each hook has to handle that: VerifyCallback keeps
// the error, CheckCrlCallback skips the live time and LookupCrlsCallback returns no CRLs.
const CCAVerificationParameters* ParametersOf(const X509_STORE_CTX* context) {
    return static_cast<const CCAVerificationParameters*>(
        X509_STORE_CTX_get_ex_data(context, CCertVerifier::GetExDataIndex()));
}

std::string SubjectOf(X509* cert) {
    return cert != nullptr ? CX509::CreateFromX509(cert)->GetSubjectName() : std::string();
}

// One CRL, DER over HTTP(S): steps that fail throw, their caller adds the URI.
X509_CRL* DownloadCrl(const std::string& uri, const ProxyConfig& proxy) {
    plugin_common_section().message("Creating HTTP client. URI: [%1]", uri);
    web::http::client::http_client_config config;
    if (proxy.HasEndpoint()) {
        // Whether credentials are present, never the password.
        plugin_common_section().message("HTTP proxy: [%1], has credentials: [%2]", proxy.endpoint,
                                        util::bool_to_string(proxy.HasCredentials()));
        web::web_proxy explicit_proxy(web::uri(utility::conversions::to_string_t(proxy.endpoint)));
        if (proxy.HasCredentials()) {
            explicit_proxy.set_credentials(
                web::credentials(utility::conversions::to_string_t(proxy.username),
                                 utility::conversions::to_string_t(proxy.password)));
        }
        config.set_proxy(explicit_proxy);
    }
    web::http::client::http_client client(web::uri(utility::conversions::to_string_t(uri)), config);
    // Both the request and the body read further down block the verifying thread until they
    // finish. A network failure is rethrown by get() as an exception, which DownloadCrls turns
    // into a warning.
    const web::http::http_response response = client.request(web::http::methods::GET).get();
    const web::http::status_code status = response.status_code();
    if (status < 200 || status > 299) {
        throw exc::runtime_exc_t("Server error %1: %2", static_cast<int>(status),
                                 utility::conversions::to_utf8string(response.reason_phrase()));
    }
    const std::vector<unsigned char> body = response.extract_vector().get();
    // d2i_X509_CRL advances the pointer it is given past the parsed bytes, so it gets a separate
    // variable. A body that is not DER, PEM text for instance, yields null and ends in the
    // exception below.
    const unsigned char* der = body.data();
    X509_CRL* crl = d2i_X509_CRL(nullptr, &der, static_cast<long>(body.size()));
    if (crl == nullptr) {
        throw CSslExc("d2i_X509_CRL_bio");
    }
    return crl;
}

// The CRLs of every name of every distribution point of `cert`; names that fail are skipped.
crl_stack_ptr_t DownloadCrls(X509* cert, const ProxyConfig& proxy) {
    const auto holder = CX509::CreateFromX509(cert);
    const std::string subject = holder->GetSubjectName();
    crl_stack_ptr_t crls;
    try {
        const auto points = holder->GetCrlDistributionPoints();
        plugin_common_section().message("Downloading crl for: %1(crl count: %2)", subject, points.size());
        // Without distribution points the result is a null stack. OpenSSL then finds no CRL and
        // raises X509_V_ERR_UNABLE_TO_GET_CRL, which goes to VerifyCallback.
        if (points.empty()) {
            return crls;
        }
        crls.reset(sk_X509_CRL_new_null());
        if (!crls) {
            throw CSslExc("Failed to create CRL stack");
        }
        for (const auto& point : points) {
            for (const std::string& uri : point.GetNames()) {
                // One unreachable location must not stop the others, so failures end inside the
                // loop as warnings. If the first of two URIs times out and the second answers, the
                // stack holds one CRL; if both fail it is empty, which OpenSSL treats as a missing
                // CRL.
                try {
                    plugin_common_section().message("Downloading CRL from: %1", uri);
                    const std::string scheme = utility::conversions::to_utf8string(
                        web::uri(utility::conversions::to_string_t(uri)).scheme());
                    // An "ldap" distribution point, for example, is passed over here, because the
                    // client speaks only HTTP.
                    if (scheme != "http" && scheme != "https") {
                        plugin_common_section().warning(
                            "URI schema [%1] doesn't supported. CRL will be skipped", scheme);
                        continue;
                    }
                    try {
                        X509_CRL* crl = DownloadCrl(uri, proxy);
                        // The push returns the new element count, or 0 on failure. Only a
                        // successful push hands the CRL to the stack, so on failure it has to be
                        // freed here.
                        if (sk_X509_CRL_push(crls.get(), crl) <= 0) {
                            X509_CRL_free(crl);
                            throw CSslExc("Failed to push CRL");
                        }
                    } catch (const std::exception& e) {
                        exc::rethrow_with_trace("Failed to download: %1", uri, e);
                    }
                } catch (const std::exception& e) {
                    plugin_common_section().warning_with_exception("Failed to download crl. url: %1", uri, e);
                }
            }
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to download crls for: %1", subject, e);
    }
    return crls;
}

// now - hours, at 1970 at the earliest: a live time longer than the epoch refuses nothing.
time_t OldestAcceptedUpdate(uint64_t hours) {
    const time_t now = std::time(nullptr);
    // Comparing whole hours first keeps the multiplication below from overflowing for a huge
    // setting. With now = 1,700,000,000 the limit is 472,222 hours: 24 gives 1,699,913,600, while
    // 500,000 gives 0.
    const uint64_t max_hours = static_cast<uint64_t>(now > 0 ? now : 0) / 3600;
    return hours >= max_hours ? 0 : now - static_cast<time_t>(hours * 3600);
}

// Hands `error` to the context's verify callback: true when the callback accepts it. A CRL
// whose error is accepted goes on to the standard check, as OpenSSL's own CRL checks do; refusing
// it anyway would end the verification with no error recorded, which OpenSSL 3 reports as
// "unspecified certificate verification error" and every mode would then refuse.
bool AcceptedByVerifyCallback(X509_STORE_CTX* context, int error) {
    // The callback reads the error from the context, so it has to be set before the call.
    // VerifyCallback resets it to X509_V_OK when it accepts.
    X509_STORE_CTX_set_error(context, error);
    const X509_STORE_CTX_verify_cb callback = X509_STORE_CTX_get_verify_cb(context);
    return callback != nullptr && callback(0, context) != 0;
}

}  // namespace

CCertVerifier::CCertVerifier(boost::shared_ptr<CCAVerificationParameters> parameters, std::string hostName)
    : hostName_(std::move(hostName)), parameters_(std::move(parameters)) {}

CCertVerifier::~CCertVerifier() = default;

// Passing null is allowed: the next GetStore then creates a default store.
void CCertVerifier::SetStore(const boost::shared_ptr<crypto::openssl::ICertVerifierStore>& store) {
    store_ = store;
}

boost::shared_ptr<crypto::openssl::ICertVerifierStore> CCertVerifier::GetStore() {
    if (!store_) {
        store_ = boost::make_shared<crypto::openssl::CCertVerifierStore>();
    }
    return store_;
}

int CCertVerifier::GetExDataIndex() {
    // Registered once per process, also when several handshakes ask at the same time.
    static const int index = X509_STORE_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    // The static is initialised only once, so a failed registration stays negative and each later
    // call throws as well.
    if (index < 0) {
        throw CSslExc("Failed to create ex_data index");
    }
    return index;
}

// The static hooks have no verifier object, so this pointer is their only way to the settings. The
// context does not own it: the parameters must stay alive for as long as the context may run a
// hook.
void CCertVerifier::SetParametersOnContext(X509_STORE_CTX* context) {
    if (X509_STORE_CTX_set_ex_data(context, GetExDataIndex(), parameters_.get()) != 1) {
        throw CSslExc("Failed to set ex_data on X509 store context");
    }
}

// Returns only for a verified chain. A setup step that fails throws CSslExc, a rejected chain
// CSslVerifyExc. The CRL hooks run only if the caller's parameters carry X509_V_FLAG_CRL_CHECK;
// the flag is copied with them and never switched on here.
void CCertVerifier::Verify(X509_STORE_CTX* context) {
    X509* leaf = X509_STORE_CTX_get0_cert(context);
    if (leaf == nullptr) {
        throw CSslExc("Failed to get certificate");
    }
    X509_VERIFY_PARAM* caller_parameters = X509_STORE_CTX_get0_param(context);
    const bool check_crl = (X509_VERIFY_PARAM_get_flags(caller_parameters) & X509_V_FLAG_CRL_CHECK) != 0;
    logging::trace_t trace(plugin_common_section(),
                           format_message("Verifying certificate [%1], Check CRL: %2", SubjectOf(leaf),
                                          util::bool_to_string(check_crl)));

    // OpenSSL takes the CRL hooks from a store when a context is initialised; the caller's
    // store is shared by concurrent handshakes, so a private one carries them.
    const store_ptr_t store(X509_STORE_new(), &X509_STORE_free);
    if (!store ||
        X509_STORE_set_ex_data(store.get(), kCallerStoreSlot, X509_STORE_CTX_get0_store(context)) != 1) {
        throw CSslExc("Failed to create X509 store");
    }
    // All hooks must be in place before X509_STORE_CTX_init, which copies them into the context.
    // The private store holds no certificates itself, so without the first two no trusted issuer
    // would be found.
    X509_STORE_set_get_issuer(store.get(), &GetIssuerFromCallerStore);
    X509_STORE_set_lookup_certs(store.get(), &LookupCertsInCallerStore);
    X509_STORE_set_lookup_crls(store.get(), &CCertVerifier::LookupCrlsCallback);
    X509_STORE_set_check_crl(store.get(), &CCertVerifier::CheckCrlCallback);
    const context_ptr_t verification(X509_STORE_CTX_new(), &X509_STORE_CTX_free);
    if (!verification ||
        X509_STORE_CTX_init(verification.get(), store.get(), leaf, X509_STORE_CTX_get0_untrusted(context)) !=
            1 ||
        X509_VERIFY_PARAM_set1(X509_STORE_CTX_get0_param(verification.get()), caller_parameters) != 1) {
        throw CSslExc("Failed to initialize X509 store context");
    }
    // This has to follow the initialisation, which installs the store's own callback or OpenSSL's
    // default.
    X509_STORE_CTX_set_verify_cb(verification.get(), &CCertVerifier::VerifyCallback);

    // The name is set after the caller's parameters were copied, so that it replaces any host name
    // among them. An empty name leaves the copied host check as it is.
    if (!hostName_.empty()) {
        plugin_common_section().message("Set server hostname: %1.", hostName_);
        if (X509_VERIFY_PARAM_set1_host(X509_STORE_CTX_get0_param(verification.get()), hostName_.c_str(),
                                        hostName_.size()) != 1) {
            throw CSslExc("Failed to set server hostname");
        }
    }
    SetParametersOnContext(verification.get());
    // The check our CRL check hands over to: the one this verification would otherwise use.
    X509_STORE_CTX_check_crl_fn standard_check = X509_STORE_CTX_get_check_crl(context);
    // The slot takes a data pointer, so it gets the address of the local variable rather than the
    // function pointer itself. The variable must therefore stay in scope until X509_verify_cert
    // returns.
    if (X509_STORE_CTX_set_app_data(verification.get(), &standard_check) != 1) {
        throw CSslExc("Failed to set ex_data on X509 store context");
    }

    const int verified = X509_verify_cert(verification.get());
    // Copied before the result is tested, so the caller's context shows the outcome on success and
    // on failure alike. Depth 0 is the leaf, 1 its issuer.
    X509_STORE_CTX_set_error(context, X509_STORE_CTX_get_error(verification.get()));
    X509_STORE_CTX_set_error_depth(context, X509_STORE_CTX_get_error_depth(verification.get()));
    // X509_verify_cert can also return a negative value on an internal error, so anything but 1
    // counts as failure.
    if (verified != 1) {
        throw crypto::openssl::CSslVerifyExc(verification.get());
    }
    trace.ok_with("Verifying certificate ok.");
}

// Applies a revocation status found earlier: 2 (revoked) records the error and throws, 1 (good)
// returns true, and any other value returns false without touching the context.
bool CCertVerifier::ApplyKnownStatus(X509_STORE_CTX* context, int status) {
    if (status == 2) {
        logging::general_section().error("Certificate is known to be revoked during previous step.");
        X509_STORE_CTX_set_error(context, X509_V_ERR_CERT_REVOKED);
        SSL* ssl =
            static_cast<SSL*>(X509_STORE_CTX_get_ex_data(context, SSL_get_ex_data_X509_STORE_CTX_idx()));
        // The SSL object is present only when the context belongs to a TLS handshake. Setting its
        // result as well makes SSL_get_verify_result report the revocation.
        if (ssl != nullptr) {
            SSL_set_verify_result(ssl, X509_V_ERR_CERT_REVOKED);
        }
        throw crypto::openssl::CSslVerifyExc(context);
    }
    if (status == 1) {
        logging::general_section().message("Certificate is known to be good during previous step.");
        return true;
    }
    return false;
}

int CCertVerifier::VerifyCallback(int ok, X509_STORE_CTX* context) {
    // OpenSSL also calls this for certificates that passed; only reported errors are examined
    // further.
    if (ok != 0) {
        return ok;
    }
    try {
        X509* current = X509_STORE_CTX_get_current_cert(context);
        const int error = X509_STORE_CTX_get_error(context);
        if (error == X509_V_ERR_UNABLE_TO_GET_CRL && current != nullptr) {
            // A root has nobody to revoke it.
            const auto cert = CX509::CreateFromX509(current);
            // This test comes before the mode is read, so it holds in strict mode too. A
            // self-issued certificate that does name distribution points is still subject to the
            // mode.
            if (cert->IsSelfIssued() && cert->GetCrlDistributionPoints().empty()) {
                X509_STORE_CTX_set_error(context, X509_V_OK);
                return 1;
            }
        }
        const CCAVerificationParameters* parameters = ParametersOf(context);
        if (parameters == nullptr) {
            return 0;
        }
        const uint32_t mode = parameters->GetCrlCheckMode();
        if (mode == kIgnoringAllError) {
            plugin_common_section().message("All errors was ignored for cert: %1", SubjectOf(current));
            X509_STORE_CTX_set_error(context, X509_V_OK);
            return 1;
        }
        // In mode 1 a missing CRL (error 3) is accepted here, whereas an expired certificate
        // (error 10) falls through to the final 0. Resetting the error matters because Verify
        // copies the last one to the caller's context.
        if ((mode == kIgnoringOfflineRevocation ||
             mode == kIgnoringOfflineRevocationAndRevocationStatusUnknown) &&
            error == X509_V_ERR_UNABLE_TO_GET_CRL) {
            plugin_common_section().message("Download CRL errors was ignored for cert: %1",
                                            SubjectOf(current));
            X509_STORE_CTX_set_error(context, X509_V_OK);
            return 1;
        }
    } catch (const std::exception& e) {
        plugin_common_section().error_with_exception("Failed to handle certificate verification error", e);
    }
    return 0;
}

// Returns nonzero to accept the CRL and 0 to refuse it. An exception also refuses, since it must
// not travel through OpenSSL's C code.
int CCertVerifier::CheckCrlCallback(X509_STORE_CTX* context, X509_CRL* crl) {
    try {
        const CCAVerificationParameters* parameters = ParametersOf(context);
        X509* current = X509_STORE_CTX_get_current_cert(context);
        X509* leaf = X509_STORE_CTX_get0_cert(context);
        if (parameters != nullptr && parameters->GetCrlLiveTimeHrs() != 0 && current != nullptr &&
            leaf != nullptr) {
            const auto current_cert = CX509::CreateFromX509(current);
            // Only the leaf's own CRL is held to the live time.
            if (current_cert->GetSha1Thumbprint() == CX509::CreateFromX509(leaf)->GetSha1Thumbprint()) {
                time_t oldest = OldestAcceptedUpdate(parameters->GetCrlLiveTimeHrs());
                // X509_cmp_time returns 0 when the field cannot be parsed, not when the times are
                // equal; a negative result means the update was at or before the limit.
                const int order = X509_cmp_time(X509_CRL_get0_lastUpdate(crl), &oldest);
                if (order == 0 &&
                    !AcceptedByVerifyCallback(context, X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD)) {
                    return 0;
                }
                if (order < 0) {
                    plugin_common_section().error(
                        "CRL of cert: %1 was last updated more than %2 hours ago, the CRL live time set by "
                        "the user "
                        "(CRLLiveTimeHrs)",
                        current_cert->GetSubjectName(), parameters->GetCrlLiveTimeHrs());
                    // With a live time of 24, a CRL updated 25 hours ago gets here. Modes 0 to 2
                    // refuse it, while mode 3 accepts the error and the CRL goes on to the
                    // standard check.
                    if (!AcceptedByVerifyCallback(context, X509_V_ERR_CRL_HAS_EXPIRED)) {
                        return 0;
                    }
                }
            }
        }
        const auto* standard_check =
            static_cast<const X509_STORE_CTX_check_crl_fn*>(X509_STORE_CTX_get_app_data(context));
        if (standard_check == nullptr || *standard_check == nullptr) {
            return 1;
        }
        // Passing the live time is not enough: OpenSSL's own check of the CRL's signature and
        // validity dates still decides.
        return (*standard_check)(context, crl);
    } catch (const std::exception& e) {
        plugin_common_section().error_with_exception("Failed to check crl", e);
    }
    return 0;
}

// The name OpenSSL asks for is ignored: the lists come from the current certificate's distribution
// points, and OpenSSL picks a matching one among them. Nothing is cached here, so each call
// downloads again.
STACK_OF(X509_CRL) * CCertVerifier::LookupCrlsCallback(const X509_STORE_CTX* context, const X509_NAME*) {
    try {
        const CCAVerificationParameters* parameters = ParametersOf(context);
        X509* current = X509_STORE_CTX_get_current_cert(context);
        if (parameters == nullptr || current == nullptr) {
            return nullptr;
        }
        // Ownership passes to OpenSSL, which frees the stack with its CRLs; keeping it in the
        // smart pointer would free it twice.
        return DownloadCrls(current, parameters->GetProxyConfig()).release();
    } catch (const std::exception& e) {
        plugin_common_section().error_with_exception("Failed to download crl by http", e);
    }
    return nullptr;
}

}  // namespace plug_common
