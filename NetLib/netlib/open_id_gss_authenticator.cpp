#include "NetLib/netlib/open_id_gss_authenticator.h"

#include <chrono>
#include <vector>

#include <cpprest/base_uri.h>
#include <cpprest/json.h>

#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/trace.h"
#include "NetLib/netlib/boost_beast_http_client.h"
#include "NetLib/netlib/identity_sections.h"

namespace identity {

namespace {

const int kStatusOk = 200;
const int kStatusUnauthorized = 401;

std::string CodeOf(const std::string& body) {
    try {
        return web::json::value::parse(body).at("code").as_string();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to get code from response.", e);
    }
}

}  // namespace

COpenIdGssAuthenticator::COpenIdGssAuthenticator(
    const std::string& gssUrl, const std::string& gssHostName,
    const boost::shared_ptr<crypto::openssl::CX509>& cert,
    const std::shared_ptr<IGssAuthenticatorImpl>& securityAuthenticator)
    : gssUrl_(gssUrl),
      gssHostName_(gssHostName),
      cert_(cert),
      securityAuthenticator_(securityAuthenticator) {}

std::string COpenIdGssAuthenticator::GetName() {
    return securityAuthenticator_->GetName();
}

std::string COpenIdGssAuthenticator::GetGssHostWithPort() const {
    const web::uri uri(gssUrl_);
    return uri.port() > 0 ? format_positional("%1:%2", gssHostName_, std::to_string(uri.port()))
                          : gssHostName_;
}

std::string COpenIdGssAuthenticator::GetAuthCode() {
    logging::log_section_t& log = netlib::iden_section();
    try {
        logging::trace_t trace(
            log, format_positional("IdentityService making GSS authentication. authenticator: %1",
                                   securityAuthenticator_->GetName()));
        log.message("Gss url: %1", gssUrl_);
        log.message("Gss hostname: %1", gssHostName_);
        const std::string target = web::uri(gssUrl_).path();
        netlib::CBoostBeastHttpClient client({gssUrl_}, cert_, std::chrono::seconds(120));
        client.RunConnect();

        std::vector<unsigned char> serverToken;
        std::string body;
        int status = 0;
        while (!securityAuthenticator_->IsComplete()) {
            const std::vector<unsigned char> token = securityAuthenticator_->GetNextReply(serverToken);
            status = client.SendNegotiateMessage(gssHostName_, target, token, serverToken, body);
            if (status == kStatusOk) {
                break;
            }
            if (status != kStatusUnauthorized) {
                throw exc::runtime_exc_t("Bad status code(%1) for server challenge message.", status);
            }
        }
        if (status != kStatusOk) {
            std::string description;
            try {
                description = securityAuthenticator_->GetDescription();
            } catch (const std::exception& e) {
                description = std::string("[Cannot format argument. Exception: ") + e.what() + "]";
            }
            log.error(
                format_message("Authentication was not successful. Status code: {}, responseBody: [{}], "
                               "authenticator descr: '{}'",
                               status, body, description));
            throw exc::runtime_exc_t("Failed to perform authentication.");
        }
        const std::string grant =
            "grant_type=urn:kavor:oauth:grant-type:gssapi&code=" + web::uri::encode_data_string(CodeOf(body));
        trace.ok();
        return grant;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("COpenIdGssAuthenticator::GetAuthCode", e);
    }
}

}  // namespace identity
