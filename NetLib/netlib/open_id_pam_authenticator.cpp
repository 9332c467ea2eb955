/*
 * Turns a stored user name and password into the form body of a password grant. The domain never
 * reaches the body; it only triggers a warning.
 */
#include "NetLib/netlib/open_id_pam_authenticator.h"

#include <cpprest/base_uri.h>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/text/secure_zero.h"
#include "NetLib/netlib/identity_sections.h"

namespace identity {

COpenIdPamAuthenticator::COpenIdPamAuthenticator(const std::string& user, const std::string& domain,
                                                 const std::string& password)
    : user_(user), domain_(domain), password_(password) {}

COpenIdPamAuthenticator::~COpenIdPamAuthenticator() {
    // Runs over the member's current length, before the string's own destructor releases the
    // buffer.
    util::secure_zero(&password_[0], password_.size());
}

std::string COpenIdPamAuthenticator::GetAuthCode() {
    try {
        logging::log_section_t& log = netlib::iden_section();
        log.message("Using PAM authentication");
        if (!domain_.empty()) {
            log.warning("Ignoring domain param.");
        }
        // Encoding keeps the field boundaries: a user "a&b=c" goes out as "a%26b%3Dc", where a raw
        // "&" would start another field.
        return "grant_type=password&username=" + web::uri::encode_data_string(user_) +
               "&password=" + web::uri::encode_data_string(password_);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to generate grant string for pam auth.", e);
    }
}

std::string COpenIdPamAuthenticator::GetName() {
    return "PAM";
}

}  // namespace identity
