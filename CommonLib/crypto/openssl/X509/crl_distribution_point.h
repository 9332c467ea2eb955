// crypto::openssl::SCrlDistributionPoint: the text form of one entry of a certificate's CRL
// distribution points extension, as revocation checking reads it (CX509, x509.h):
//
//   for (const auto& point : cert->GetCrlDistributionPoints())
//       for (const auto& uri : point.GetNames()) download_crl(uri);
//
// A plain value; safe to share once built.
#pragma once

#include <string>
#include <vector>

namespace crypto {
namespace openssl {

struct SCrlDistributionPoint {
    SCrlDistributionPoint(const std::vector<std::string>& names, const std::vector<std::string>& crlIssuers)
        : names(names), crlIssuers(crlIssuers) {}

    // The names of the distribution point (URIs; a relative name as its one-line text).
    const std::vector<std::string>& GetNames() const { return names; }
    // The names of the CRL issuers given for the point; empty when none are given.
    const std::vector<std::string>& GetCrlIssuers() const { return crlIssuers; }

    std::vector<std::string> names;
    std::vector<std::string> crlIssuers;
};

}  // namespace openssl
}  // namespace crypto
