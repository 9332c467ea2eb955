#include "NetLib/netlib/ssl/server_certificate_trust.h"

#include <chrono>

#include "CommonLib/config/common_lib_ctx.h"

namespace netlib {
namespace ssl {

void ApplyProtocolFloor(boost::asio::ssl::context& ctx) {
    long options = SSL_OP_NO_SSLv3;
    if (!CCommonLibCtx::Instance()->GetLegacyTlsAllowed()) {
        options |= SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1;
    }
    SSL_CTX_set_options(ctx.native_handle(), options);
}

void ConfigureServerCertificateTrust(web::http::client::http_client_config& config, bool validate,
                                     const web::uri& /*uri*/,
                                     const boost::optional<std::vector<CX509CertBlob>>& /*trustedChain*/,
                                     int64_t timeoutSec) {
    if (!validate) {
        config.set_validate_certificates(false);
        return;
    }
    // The library keeps its own chain and host-name verification; the context callback adds the
    // floor after the library has loaded the default authorities.
    config.set_ssl_context_callback([](boost::asio::ssl::context& ctx) { ApplyProtocolFloor(ctx); });
    config.set_timeout(std::chrono::microseconds(timeoutSec * 1000000));
}

}  // namespace ssl
}  // namespace netlib
