// The host-certificate retrieval trusting a test CA placed among the system's authorities at
// their real place, "/etc/ssl/certs", inside the sandbox (its /etc is a private copy).
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/config/agent_options.h"
#include "NetLib/netlib/ssl/cert_utils.h"
#include "tests/support/file_text.h"
#include "tests/support/http_test_server.h"
#include "tests/support/https_test_server.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_certificates.h"

namespace {

test_support::sandbox_options_t certificate_sandbox() {
    test_support::sandbox_options_t options;
    options.init = test_support::sandbox_init_t::kNone;
    return options;
}

TEST(HostCertificateSandbox, AServerOfACaInTheSystemFolderIsVerifiedWithoutExtraCertificates) {
    if (!test_support::in_sandbox(certificate_sandbox())) {
        return;
    }
    const test_support::TestCa ca("Kavor System Folder CA");
    char hashed[32];
    std::snprintf(hashed, sizeof(hashed), "%08lx.0", X509_subject_name_hash(ca.Cert().Get()));
    ca.Cert().WritePem(std::string("/etc/ssl/certs/") + hashed);
    CAgentOptions::Instance().SetOption("ObjectStorageTlsRevocationCheckOcspDirectEnabled", "0");

    test_support::http_test_server_t crl_server;
    crl_server.serve("/system-folder.crl", 200, ca.IssueCrlDer());
    test_support::CertSpec spec;
    spec.common_name = "system folder server";
    spec.ip_addresses = {"127.0.0.1"};
    spec.crl_uris = {crl_server.url("/system-folder.crl")};
    const auto identity = ca.IssueIdentity(spec);
    test_support::https_test_server_t server(identity.cert.Pem(), identity.key.PrivatePem(), "body");

    const netlib::ssl::SHostCertificateInfo info = netlib::ssl::CCertUtils::RetrieveHostCertificate(
        io::net::CNetworkEndpoint("127.0.0.1", server.port()), {});

    EXPECT_TRUE(info.isVerified);
    EXPECT_TRUE(info.isHostNameValid);
    EXPECT_EQ(info.certificate.GetBytes(), identity.cert.Der());
}

}  // namespace
