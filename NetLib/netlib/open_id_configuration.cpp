#include "NetLib/netlib/open_id_configuration.h"

#include <cmath>
#include <limits>

#include <cpprest/base_uri.h>
#include <cpprest/json.h>

#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/string_ops.h"
#include "NetLib/netlib/boost_beast_http_client.h"

namespace netlib {

namespace {

std::string ShownText(const std::string& text) {
    return text.empty() ? std::string("<empty>") : text;
}

// The document's keys; "gss_spn" only for a downloaded document.
OpenIdConfiguration ReadDocument(const std::string& text, bool with_spn) {
    try {
        const web::json::value document = web::json::value::parse(text);
        OpenIdConfiguration config;
        if (document.has_field("gss_endpoint")) {
            config.gss_endpoint = document.at("gss_endpoint").as_string();
        }
        config.token_endpoint = document.at("token_endpoint").as_string();
        if (document.has_field("gss_supported_mechanism")) {
            const web::json::value& mechanism = document.at("gss_supported_mechanism");
            if (!mechanism.is_number()) {
                throw exc::runtime_exc_t("gss_supported_mechanism is not a number");
            }
            const double value = std::trunc(mechanism.as_double());
            // A number beyond the enumeration's type has no value to keep.
            if (!(value >= std::numeric_limits<int32_t>::min() &&
                  value <= std::numeric_limits<int32_t>::max())) {
                throw exc::runtime_exc_t("gss_supported_mechanism is out of range");
            }
            config.gss_supported_mechanism = static_cast<EGssSecurityMechanism>(static_cast<int32_t>(value));
        }
        if (with_spn && document.has_field("gss_spn")) {
            config.gss_spn = document.at("gss_spn").as_string();
        }
        return config;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to parse open id configuration: %1.", text, e);
    }
}

}  // namespace

std::string ToString(EGssSecurityMechanism mechanism) {
    try {
        switch (mechanism) {
            case EGssSecurityMechanism::None:
                return "None";
            case EGssSecurityMechanism::Kerberos:
                return "Kerberos";
            case EGssSecurityMechanism::NtlmKerberos:
                return "NtlmKerberos";
        }
        throw exc::runtime_exc_t("Unknown GSS security mechanism %1.", static_cast<int32_t>(mechanism));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to covert EGssSecurityMechanism to string.", e);
    }
}

std::string OpenIdConfiguration::ToString() const {
    return format_positional("gss_endpoint: %1; ", ShownText(gss_endpoint)) +
           format_positional("token_endpoint: %1; ", ShownText(token_endpoint)) +
           format_positional("supported_mechanism: %1 ;", netlib::ToString(gss_supported_mechanism)) +
           format_positional("resolvedHostname: %1 ;", ShownText(resolvedHostname));
}

OpenIdConfiguration LoadOpenIdConfiguration(const std::vector<std::string>& urls,
                                            const boost::shared_ptr<crypto::openssl::CX509>& cert) {
    try {
        const auto client = CBoostBeastHttpClient::Create(urls, cert);
        client->RunConnect();
        const web::uri first(urls.front());
        const std::string body = client->Get(boost::none, first.path(), {});
        OpenIdConfiguration config = ReadDocument(body, true);
        config.resolvedHostname = client->GetConnectedEndpoint();
        return config;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to download open-id configuration from: %1.",
                                util::str_join(urls, ";"), e);
    }
}

OpenIdConfiguration ParseOpenIdConfiguration(const std::string& text) {
    return ReadDocument(text, false);
}

}  // namespace netlib
