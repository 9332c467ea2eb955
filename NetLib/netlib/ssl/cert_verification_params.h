// netlib::ssl::SCertVerificationParams: the settings of one revocation check of a server's
// certificate chain (internal/revocation_checker.h), as the host-certificate retrieval builds
// them from the caller's settings:
//
//   netlib::ssl::SCertVerificationParams params;
//   params.crl = true;                                      // download CRLs when undecided
//   params.statusCache = netlib::ssl::GetCertificateStatusCache();
//
// A plain value; copies share only the cache.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/optional.hpp>

#include "NetLib/netlib/proxy_config.h"
#include "NetLib/netlib/ssl/certificate_status_cache.h"

namespace netlib {
namespace ssl {

struct SCertVerificationParams {
    // The server's host name; the revocation checker does not use it.
    std::string hostName;
    // The proxy of CRL downloads and OCSP requests; none: no proxy.
    boost::optional<plug_common::ProxyConfig> proxy;
    // The revocation check mode: 2 and 3 make a missing CRL acceptable for every certificate;
    // handed on to the CRL download.
    uint32_t mode = 0;
    // Download the CRLs of a certificate that neither the cache nor OCSP decided.
    bool crl = false;
    // Ask the certificate's OCSP responders when the cache did not decide.
    bool ocspDirect = false;
    // Apply the OCSP response stapled to the handshake to the cache first.
    bool ocspStapling = false;
    // Check every certificate of the chain; otherwise the leaf only.
    bool fullChain = false;
    // Seconds a cached status stays usable after its thisUpdate.
    int64_t cacheLifetime = 86400;
    // Hours: the largest age of a cached status's thisUpdate; 0 = no limit.
    uint64_t crlLiveTime = 0;
    // The cache read and filled; empty: no cache and no stapling.
    std::shared_ptr<CCertificateStatusCache> statusCache;
};

}  // namespace ssl
}  // namespace netlib
