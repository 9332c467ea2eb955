// Provider modes are never left, so every case runs the mode probe (probe/openssl_mode_probe.cpp)
// in a process of its own, copied into a fresh folder: alone, or beside the FIPS stand-in
// module, the system's legacy module and an openssl.cnf, which the start-up finds through its
// program-directory fallbacks.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/crypto/openssl/tests/run_program.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const char kActivatingConfig[] =
    "openssl_conf = openssl_init\n"
    "[openssl_init]\n"
    "providers = provider_sect\n"
    "[provider_sect]\n"
    "fips = fips_sect\n"
    "[fips_sect]\n"
    "activate = 1\n";

// Debian's legacy provider module.
std::string SystemLegacyModule() {
    for (const char* path :
         {"/usr/lib/x86_64-linux-gnu/ossl-modules/legacy.so",
          "/usr/lib/aarch64-linux-gnu/ossl-modules/legacy.so", "/usr/lib/ssl/ossl-modules/legacy.so"}) {
        if (fs::exists(path)) {
            return path;
        }
    }
    return std::string();
}

// The probe in a folder of its own, with what a case puts beside it.
class ProbeFolder {
public:
    ProbeFolder() : folder_("kavor openssl probe"), dir_(fs::canonical(folder_.path()).string()) {
        fs::copy_file(KAVOR_OPENSSL_MODE_PROBE, dir_ + "/probe");
    }
    const std::string& Dir() const { return dir_; }

    void AddFipsStandIn() { fs::copy_file(KAVOR_OPENSSL_FIPS_STANDIN, dir_ + "/fips.so"); }
    void AddLegacyModule() { fs::copy_file(SystemLegacyModule(), dir_ + "/legacy.so"); }
    void AddFile(const std::string& name, const std::string& text) {
        std::ofstream(dir_ + "/" + name) << text;
    }

    // The probe's report, with the folder written as "<dir>".
    std::string Run(const std::vector<std::string>& steps) const {
        const test_support::run_result_t run = test_support::RunProgram(dir_ + "/probe", steps);
        EXPECT_EQ(run.exit_code, 0) << run.error;
        std::string text = run.output;
        for (size_t at = 0; (at = text.find(dir_, at)) != std::string::npos;) {
            text.replace(at, dir_.size(), "<dir>");
        }
        return text;
    }

private:
    test_support::temp_folder_t folder_;
    std::string dir_;
};

TEST(OpenSslModes, AloneTheProgramFolderIsTheFallbackAndFipsFailsWithoutFallingBack) {
    ProbeFolder probe;
    EXPECT_EQ(probe.Run({"config-path", "search-path", "legacy-path", "register", "", "", "fips", "mode"}),
              "config-path: <dir>/openssl.cnf\n"
              "search-path: <dir>\n"
              "legacy-path: legacy\n"
              "register: failed runtime_exc_t\n"
              "FIPS module [<dir>/fips.so] does not exist\n"
              "--tr:Failed to register crypto provider.\n"
              "fips: failed runtime_exc_t\n"
              "FIPS provider is not available for use: [fips]\n"
              "Failed to enter FIPS mode\n"
              "log:          | Entering FIPS 140-2 mode of operation\n"
              "mode: DEFAULT\n");
}

TEST(OpenSslModes, BesideTheStandInFipsStartsAndOnlyNonFipsFetchesWork) {
    ProbeFolder probe;
    probe.AddFipsStandIn();
    probe.AddFile("openssl.cnf", kActivatingConfig);
    EXPECT_EQ(probe.Run({"register", "", "", "fips", "mode", "md5", "md5-engine", "sha256-fetch", "hmac",
                         "register", "", "", "fips"}),
              "register: ok\n"
              "log:          | OpenSSL cyrpto provider search path: <dir>\n"
              "log:          | OpenSSL provider config: <dir>/openssl.cnf\n"
              "fips: ok\n"
              "log:          | Entering FIPS 140-2 mode of operation\n"
              "mode: FIPS\n"
              "md5: d41d8cd98f00b204e9800998ecf8427e\n"
              "md5-engine: 900150983CD24FB0D6963F7D28E17F72\n"
              "sha256-fetch: not found\n"
              "hmac: failed COpenSslExc\n"
              "'Can't calculate HMAC SHA256.' (<queue>)\n"
              "register: ok\n"
              "fips: ok\n");
}

TEST(OpenSslModes, ARegistrationThatFailsIsRepeatedWholeByTheNextCall) {
    ProbeFolder probe;
    probe.AddFipsStandIn();
    probe.AddFile("refused.cnf", "[fips_sect\nactivate = 1\n");
    probe.AddFile("inactive.cnf", "# no providers\n");
    probe.AddFile("good.cnf", kActivatingConfig);
    EXPECT_EQ(probe.Run({"register", "", probe.Dir() + "/refused.cnf", "register", probe.Dir(),
                         probe.Dir() + "/missing.cnf", "register", probe.Dir(), probe.Dir() + "/inactive.cnf",
                         "register", probe.Dir(), probe.Dir() + "/good.cnf", "mode"}),
              "register: failed COpenSslExc\n"
              "'Load crypto provider config' (<queue>)\n"
              "--tr:Failed to register crypto provider.\n"
              "log:          | OpenSSL cyrpto provider search path: <dir>\n"
              "log:          | OpenSSL provider config: <dir>/refused.cnf\n"
              "register: failed runtime_exc_t\n"
              "Config file for FIPS module [<dir>/missing.cnf] does not exist\n"
              "--tr:Failed to register crypto provider.\n"
              "log:          | OpenSSL cyrpto provider search path: <dir>\n"
              "log:          | OpenSSL provider config: <dir>/missing.cnf\n"
              "register: failed runtime_exc_t\n"
              "FIPS provider is not available for use: [fips]\n"
              "--tr:Failed to register crypto provider.\n"
              "log:          | OpenSSL cyrpto provider search path: <dir>\n"
              "log:          | OpenSSL provider config: <dir>/inactive.cnf\n"
              "register: ok\n"
              "log:          | OpenSSL cyrpto provider search path: <dir>\n"
              "log:          | OpenSSL provider config: <dir>/good.cnf\n"
              "mode: DEFAULT\n");
}

TEST(OpenSslModes, LegacyModuleIsFoundBesideTheProgramAndLoadedOnce) {
    if (SystemLegacyModule().empty()) {
        GTEST_SKIP() << "no legacy provider module on this machine";
    }
    ProbeFolder probe;
    probe.AddLegacyModule();
    EXPECT_EQ(probe.Run({"legacy-path", "legacy", "", "legacy", ""}),
              "legacy-path: <dir>/legacy.so\n"
              "legacy: ok\n"
              "log:          | Entering LEGACY mode. Provider path: [<dir>/legacy.so]\n"
              "legacy: ok\n");
}

TEST(OpenSslModes, AFailedLegacyLoadIsTriedAgain) {
    if (SystemLegacyModule().empty()) {
        GTEST_SKIP() << "no legacy provider module on this machine";
    }
    ProbeFolder probe;
    EXPECT_EQ(probe.Run({"legacy", probe.Dir(), "legacy", ""}),
              "legacy: failed COpenSslExc\n"
              "'LEGACY provider has not been loaded' (<queue>)\n"
              "OpenSSL has no LEGACY Object Module\n"
              "log:          | Entering LEGACY mode. Provider path: [<dir>/legacy.so]\n"
              "legacy: ok\n"
              "log:          | Entering LEGACY mode. Provider path: [legacy]\n");
}

}  // namespace
