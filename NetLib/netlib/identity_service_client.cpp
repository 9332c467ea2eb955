#include "NetLib/netlib/identity_service_client.h"

#include <chrono>
#include <map>

#include <cpprest/base_uri.h>
#include <cpprest/json.h>

#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/text/base64.h"
#include "NetLib/netlib/boost_beast_http_client.h"
#include "NetLib/netlib/identity_sections.h"
#include "NetLib/netlib/open_id_gss_authenticator.h"
#include "NetLib/netlib/open_id_pam_authenticator.h"
#include "NetLib/netlib/openssl_ntlm_authenticator.h"

namespace netlib {

namespace {

// The rule for both endpoints: the resolved host in place of the advertised one.
std::string WithResolvedHost(const std::string& resolvedHost, const std::string& endpoint) {
    return resolvedHost.empty() ? endpoint : SubstituteHostname(resolvedHost, endpoint);
}

}  // namespace

std::string SubstituteHostname(const std::string& host, const std::string& url) {
    try {
        const web::uri uri(url);
        int port = uri.port();
        if (port <= 0) {
            // An advertised endpoint without a port: its scheme's own, never the parser's -1.
            if (uri.scheme() == "https") {
                port = 443;
            } else if (uri.scheme() == "http") {
                port = 80;
            } else {
                throw exc::runtime_exc_t("URL [%1] names no port", url);
            }
        }
        return format_positional("%1://%2:%3%4", uri.scheme(), ToUrlHost(host), std::to_string(port),
                                 uri.path());
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to substitute hostname [%1] to url [%2].", host, url, e);
    }
}

CIdentityServiceClient::CIdentityServiceClient(const OpenIdConfiguration& config,
                                               const boost::shared_ptr<crypto::openssl::CX509>& cert)
    : gssEndpoint_(config.gss_endpoint),
      tokenEndpoint_(config.token_endpoint),
      resolvedHost_(config.resolvedHostname),
      cert_(cert),
      clientId_(kIdentityServiceClientId) {}

std::string CIdentityServiceClient::GetGssEndpointUrl() const {
    try {
        return gssEndpoint_.empty() ? std::string() : WithResolvedHost(resolvedHost_, gssEndpoint_);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to generate gss endpoint.", e);
    }
}

std::string CIdentityServiceClient::GetTokenEndpointUrl() const {
    try {
        if (tokenEndpoint_.empty()) {
            throw exc::runtime_exc_t("Token endpoint is not set.");
        }
        return WithResolvedHost(resolvedHost_, tokenEndpoint_);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to generate token endpoint.", e);
    }
}

std::shared_ptr<identity::IOpenIdAuthenticator> CIdentityServiceClient::CreateOpenIdAuthenticator(
    int32_t mechanism, const std::string& user, const std::string& domain, const std::string& password,
    const std::string& gssUrl, const std::string& gssHostName, const std::string& libraryDirectory) const {
    std::shared_ptr<identity::IOpenIdAuthenticator> pam;
    if ((domain.empty() || domain == ".") && pamAllowed_) {
        pam = std::make_shared<identity::COpenIdPamAuthenticator>(user, domain, password);
    }
    switch (static_cast<EGssSecurityMechanism>(mechanism)) {
        case EGssSecurityMechanism::None:
            if (!pam) {
                throw exc::runtime_exc_t(
                    "Failed to establish a connection: the server is not joined to the domain [%1], or "
                    "Pluggable "
                    "Authentication Module (PAM) [%2] is not enabled.",
                    domain, pamAllowed_ ? "true" : "false");
            }
            return pam;
        case EGssSecurityMechanism::Kerberos:
            return pam;
        case EGssSecurityMechanism::NtlmKerberos:
            if (!gssAllowed_) {
                return nullptr;
            }
            return std::make_shared<identity::COpenIdGssAuthenticator>(
                gssUrl, gssHostName, cert_,
                std::make_shared<identity::COpenSslNtlmAuthenticator>(user, domain, password,
                                                                      libraryDirectory));
    }
    ToString(static_cast<EGssSecurityMechanism>(mechanism));  // throws, naming the value
    return nullptr;
}

std::string CIdentityServiceClient::SendTokenRequest(const std::string& grant) const {
    try {
        const web::uri configured(tokenEndpoint_);
        if (configured.scheme() != "https") {
            throw exc::runtime_exc_t("Unable to send authentication token over an unsecured connection.");
        }
        const std::map<std::string, std::string> headers = {
            {"Authorization",
             format_positional("Basic %1", util::base64_encode(format_positional("%1:%2", clientId_, "")))}};
        const std::string url = GetTokenEndpointUrl();
        CBoostBeastHttpClient client({url}, cert_, std::chrono::seconds(360));
        client.RunConnect();
        return client.Post(configured.host(), web::uri(url).path(), grant, headers);
    } catch (const std::exception& e) {
        iden_section().error_with_exception("Failed to send grant string.", e);
        throw exc::runtime_exc_t("Failed to perform authentication.");
    }
}

std::string CIdentityServiceClient::AuthenticateViaIdentityService(const std::string& user,
                                                                   const std::string& domain,
                                                                   const std::string& password,
                                                                   int32_t mechanism,
                                                                   const std::string& libraryDirectory) {
    logging::log_section_t& log = iden_section();
    try {
        logging::trace_t trace(log, "Authentication via identity service.");
        std::string body;
        try {
            const std::string gssHostName =
                gssEndpoint_.empty() ? std::string() : web::uri(gssEndpoint_).host();
            const std::string gssUrl = GetGssEndpointUrl();
            const auto authenticator = CreateOpenIdAuthenticator(mechanism, user, domain, password, gssUrl,
                                                                 gssHostName, libraryDirectory);
            if (!authenticator) {
                throw exc::runtime_exc_t(
                    "Failed to create authenticator for the specified authentication mechanism: %1.",
                    ToString(static_cast<EGssSecurityMechanism>(mechanism)));
            }
            log.message("Using [%1] authenticator.", authenticator->GetName());
            const std::string grant = authenticator->GetAuthCode();
            body = SendTokenRequest(grant);
        } catch (const std::exception& e) {
            exc::rethrow_with_trace("Failed to generate grant string.", e);
        }
        std::string token;
        try {
            token = web::json::value::parse(body).at("access_token").as_string();
        } catch (const std::exception& e) {
            exc::rethrow_with_trace("Failed to get access token from response.", e);
        }
        trace.ok();
        return token;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to get token.", e);
    }
}

}  // namespace netlib
