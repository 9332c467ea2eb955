// The fixed system paths of the TLS start-up, inside a sandbox where "/etc", "/var/lib" and
// "/opt" are private copies: the system CA stores in their order, OpenSSL's defaults when none
// exists, and the FIPS start-up from its built-in module and configuration paths.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <openssl/x509.h>

#include <gtest/gtest.h>

#include "CommonLib/crypto/openssl/ssl_context.h"
#include "CommonLib/crypto/openssl/system_ca_certificates.h"
#include "CommonLib/crypto/openssl/tests/run_program.h"
#include "CommonLib/crypto/openssl/tests/tls_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
namespace ossl = crypto::openssl;
using test_support::pki;

// Two bundle files and one folder of hashed certificates. The tests fill them with different CAs,
// so the server that a client accepts tells which place was read; either bundle wins over the
// folder.
const char kBundleFile[] = "/etc/pki/tls/certs/ca-bundle.crt";
const char kSecondBundleFile[] = "/var/lib/ca-certificates/ca-bundle.pem";
const char kCertsFolder[] = "/etc/ssl/certs";

// Creates the missing parent folders first, since Empty() removes whole trees, and replaces a file
// that is already there. The tests use that to fill the empty default file later on.
void WriteText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// `cert` in a hashed CA folder, as c_rehash names it.
void AddToFolder(const std::string& folder, const test_support::TestCert& cert) {
    // OpenSSL finds a CA in a folder by the hash of its subject name, so the file name must be
    // that hash. Eight hex digits, ".0" and the terminator take 11 of the 16 bytes. The suffix is
    // fixed: a second certificate with the same subject would replace the first.
    char name[16];
    std::snprintf(name, sizeof(name), "%08lx.0", X509_subject_name_hash(cert.Get()));
    WriteText(folder + "/" + name, cert.Pem());
}

// Inside: none of the system's stores, and OpenSSL's own defaults at empty places.
class SystemCaSandbox : public ::testing::Test {
protected:
    // Deletes real system paths, so a test calls it only after its in_sandbox() check.
    void Empty() {
        for (const char* path : {"/etc/pki", "/var/lib/ca-certificates", kCertsFolder}) {
            fs::remove_all(path);
        }
        // The default file exists but holds no certificate, and its folder has no hashed names, so
        // OpenSSL's defaults add no CA until a test rewrites cert.pem.
        std::ofstream(empty_.path() + "/cert.pem").close();
        ::setenv("SSL_CERT_FILE", (empty_.path() + "/cert.pem").c_str(), 1);
        ::setenv("SSL_CERT_DIR", empty_.path().c_str(), 1);
    }

    // Whether a client loaded as `load` says trusts `server`.
    template <typename Load>
    bool Trusts(const test_support::TestIdentity& server, Load load) {
        // Both contexts are new on each call, so nothing loaded for an earlier check carries over.
        // Handshake() catches what Connect throws and leaves the client device null, so false
        // stands for any failed connect; the tests pair it with a true result from the same
        // loader.
        ossl::CSslContext server_context;
        test_support::UseIdentity(server_context, server);
        ossl::CSslContext client;
        load(client);
        return static_cast<bool>(test_support::Handshake(server_context, client).client);
    }

    test_support::temp_folder_t empty_{"kavor empty ca"};
};

TEST_F(SystemCaSandbox, TheFirstExistingStoreIsLoadedAndTheOthersNot) {
    // Outside the sandbox the test passes without checking anything, and returns before Empty()
    // can touch the machine's own files.
    if (!test_support::in_sandbox()) {
        return;
    }
    Empty();
    WriteText(kBundleFile, pki().ca.Cert().Pem());
    AddToFolder(kCertsFolder, pki().other_ca.Cert());
    test_support::log_capture_t log;
    const auto os_default = [](ossl::CSslContext& client) { client.LoadOsDefaultCaCertificates(true); };
    EXPECT_TRUE(Trusts(pki().server, os_default));
    // The folder does hold this server's CA, so the refusal shows that the search ended at the
    // bundle.
    EXPECT_FALSE(Trusts(pki().other_server, os_default));
    EXPECT_NE(
        log.bodies().find("Default CA certificates will be loaded from: /etc/pki/tls/certs/ca-bundle.crt"),
        std::string::npos)
        << log.bodies();

    // Without the first bundle the folder is next.
    fs::remove(kBundleFile);
    // The two answers swap with the same loader: the paths are looked up at each load, not
    // remembered from the first.
    EXPECT_FALSE(Trusts(pki().server, os_default));
    EXPECT_TRUE(Trusts(pki().other_server, os_default));
}

TEST_F(SystemCaSandbox, TheSystemRoutineAddsTheLibraryDefaultsToTheStore) {
    if (!test_support::in_sandbox()) {
        return;
    }
    Empty();
    WriteText(kSecondBundleFile, pki().ca.Cert().Pem());
    AddToFolder(kCertsFolder, pki().other_ca.Cert());
    // OpenSSL's own default file names a third CA.
    const test_support::TestCa library_ca("Kavor Library Default CA");
    // Replaces the empty file that SSL_CERT_FILE already names.
    WriteText(empty_.path() + "/cert.pem", library_ca.Cert().Pem());

    const auto system = [](ossl::CSslContext& client) {
        // A failed ASSERT leaves only this lambda, and the handshake in Trusts() still runs.
        ASSERT_EQ(ossl::LoadSystemCaCertificates(client.Get()), 1);
    };
    EXPECT_TRUE(Trusts(pki().server, system));
    // The library's defaults come on top of the one store found, while the folder, a later store,
    // stays out.
    EXPECT_FALSE(Trusts(pki().other_server, system));
    EXPECT_TRUE(Trusts(library_ca.IssueIdentity(test_support::pki_t::ServerSpec("library")), system));
}

TEST_F(SystemCaSandbox, WithoutAnyStoreOpenSslsDefaultsAreLoaded) {
    if (!test_support::in_sandbox()) {
        return;
    }
    Empty();
    test_support::log_capture_t log;
    const auto os_default = [](ossl::CSslContext& client) { client.LoadOsDefaultCaCertificates(true); };
    EXPECT_FALSE(Trusts(pki().server, os_default));
    EXPECT_NE(log.bodies().find("Default CA certificates will be loaded by openssl api"), std::string::npos)
        << log.bodies();
    // Same loader and same path as the refusal above; only the file's content changed, so the
    // acceptance must come from OpenSSL's default file.
    WriteText(empty_.path() + "/cert.pem", pki().ca.Cert().Pem());
    EXPECT_TRUE(Trusts(pki().server, os_default));
}

TEST_F(SystemCaSandbox, FipsStartsFromTheBuiltInPaths) {
    if (!test_support::in_sandbox()) {
        return;
    }
    const std::string modules = "/opt/kavor/openssl3/3.0.0/lib/ossl-modules/";
    const std::string config = "/opt/kavor/openssl3/3.0.0/ssl/openssl.cnf";
    fs::create_directories(modules);
    // The provider is called "fips" in the configuration, and OpenSSL looks for a module file of
    // that name in the search path.
    fs::copy_file(KAVOR_OPENSSL_FIPS_STANDIN, modules + "fips.so");
    WriteText(config,
              "openssl_conf = openssl_init\n[openssl_init]\nproviders = provider_sect\n[provider_sect]\n"
              "fips = fips_sect\n[fips_sect]\nactivate = 1\n");
    // The probe alone in its folder: its own folder offers no fallback.
    test_support::temp_folder_t folder("kavor fips probe");
    const std::string probe = folder.path() + "/probe";
    fs::copy_file(KAVOR_OPENSSL_MODE_PROBE, probe);
    // The probe runs as a process of its own, so switching to FIPS mode leaves this test process
    // as it was.
    const auto run = test_support::RunProgram(
        probe, {"config-path", "search-path", "register", "", "", "fips", "mode", "md5"});
    EXPECT_EQ(run.exit_code, 0) << run.error;
    // The whole output is compared, so a missing, extra or reordered log line fails the test too.
    EXPECT_EQ(run.output, "config-path: " + config + "\nsearch-path: " + modules +
                              "\nregister: ok\n"
                              "log:          | OpenSSL cyrpto provider search path: " +
                              modules +
                              "\n"
                              "log:          | OpenSSL provider config: " +
                              config +
                              "\n"
                              "fips: ok\n"
                              "log:          | Entering FIPS 140-2 mode of operation\n"
                              "mode: FIPS\n"
                              "md5: d41d8cd98f00b204e9800998ecf8427e\n");
}

}  // namespace
