// The switch of a live api::CSocketIP connection to key-set encryption or to TLS.
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/key_set.h"
#include "CommonLib/crypto/openssl/ssl_pem_set.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "network/socket_ip.h"
#include "network/traffic_crypter_impl.h"
#include "network/traffic_tls_crypter.h"

namespace api {

// The checks run inside the try, so a refusal gets the same context text as a failure to build the
// crypter. A second call throws, even with the same key set.
void CSocketIP::EnableKeySetEncryption(const boost::shared_ptr<crypto::CKeySet>& key_set) {
    try {
        if (!key_set) {
            throw exc::runtime_exc_t("Cannot enable encryption: keyset is not specified.");
        }
        if (key_set_) {
            throw exc::runtime_exc_t("Connection is already encrypted. Current connection keyset: '%1'.",
                                     key_set_->ToString());
        }
        // The crypter works on this socket through a plain pointer and must not be used after the
        // socket is gone. `key_set_` is set last, so a failure here leaves the connection open to
        // another attempt.
        crypter_ = boost::make_shared<alglib::crypter::CTrafficCrypterImpl>(
            static_cast<io::INonBlockingIoDev*>(this), key_set);
        key_set_ = key_set;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("CSocketIP: failed to enable encryption. Connection keyset: '%1'.",
                                key_set ? key_set->ToString() : std::string("<null>"), e);
    }
}

void CSocketIP::EnableClientTls(const boost::shared_ptr<crypto::CSslPemSet>& pem_set) {
    EnableTls(pem_set, true);
}

void CSocketIP::EnableServerTls(const boost::shared_ptr<crypto::CSslPemSet>& pem_set) {
    EnableTls(pem_set, false);
}

void CSocketIP::EnableTls(const boost::shared_ptr<crypto::CSslPemSet>& pem_set, bool client) {
    if (pem_set_) {
        throw exc::runtime_exc_t("Connection is already encrypted with TLS. Current connection id: '%1'.",
                                 pem_set_->GetId());
    }
    const uint64_t saved_timeout = timeout_sec_;
    // 0 means no limit in this socket's waits, so a time-out left by an earlier transfer does not
    // cut the handshake short.
    timeout_sec_ = 0;
    // Held locally until the handshake succeeds; on failure `crypter_` and `pem_set_` keep their
    // old values.
    boost::shared_ptr<alglib::tls::CTrafficTlsCrypter> crypter;
    try {
        crypter = boost::make_shared<alglib::tls::CTrafficTlsCrypter>(
            static_cast<io::INonBlockingIoDev*>(this), pem_set);
        crypter->Handshake(client);
    } catch (const std::exception& e) {
        // Restored before the rethrow, which leaves the method.
        timeout_sec_ = saved_timeout;
        exc::rethrow_with_message(
            client ? "Failed to initiate Client TLS encryption" : "Failed to initiate Server TLS encryption",
            e);
    }
    crypter_ = crypter;
    pem_set_ = pem_set;
    timeout_sec_ = saved_timeout;
}

}  // namespace api
