// The service configuration as the agent starter reads it, loaded from real files.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/crypto/openssl/xor_cipher.h"
#include "network/machine_bound_key.h"
#include "service/config/service_config.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

// Each test gets its own fixture and so its own folder, but loading a configuration also changes
// the key and the salt used process-wide, which the last two tests rely on and set back.
class ServiceConfigTest : public ::testing::Test {
protected:
    // Replaces the whole file on each call. The unnamed stream is closed before the path is
    // returned, so the text is on disk when Load opens it.
    std::string write(const std::string& text) {
        const std::string path = folder_.path() + "/KavorTpxConfig";
        std::ofstream(path) << text;
        return path;
    }

    test_support::temp_folder_t folder_{"kavor config"};
};

TEST_F(ServiceConfigTest, MissingFileGivesTheDefaultsAndCountsAsLoaded) {
    CServiceConfig config;
    // Asked before Load on purpose: a configuration that was never loaded is an error, while one
    // loaded from an absent file is not.
    EXPECT_EQ(test_support::what_of([&] { config.CheckLoaded(); }),
              "The service configuration is not loaded");
    config.Load(folder_.path() + "/absent");
    EXPECT_NO_THROW(config.CheckLoaded());
    EXPECT_TRUE(config.GetFipsModeEnabled());
    EXPECT_EQ(config.GetServicePort(), 6960);
    EXPECT_EQ(config.GetBaseLogPath(), "/var/log/KavorBackup");
    EXPECT_EQ(config.GetDatabasePath(), "/var/lib/kavor/tpx/tpx.db.sqlite");
    EXPECT_EQ(config.GetMaxLogCount(), 10);
    EXPECT_EQ(config.GetMaxLogSize(), 15728640u);
    EXPECT_EQ(config.GetDefaultSnapshotsRetentionCount(), 3);
    EXPECT_EQ(config.GetMaxRestartCount(), 0);
    EXPECT_EQ(config.GetCryptoProviderDir(), "");
    EXPECT_EQ(config.GetCryptoProviderConfig(), "");
}

TEST_F(ServiceConfigTest, KeysAreMatchedWithoutCaseAndBadValuesKeepTheirSetting) {
    CServiceConfig config;
    // 70000 is above 65535, the highest port number, so the port keeps its default 6960. The bad
    // value costs only its own setting: the keys before and after it still take effect.
    config.Load(
        write("fipsmode = no\n# a comment\nBASELOGPATH = /x/\nServicePort = 70000\nMaxLogSize = 1024\n"
              "CryptoProviderDir = /opt/fips\n"));
    EXPECT_FALSE(config.GetFipsModeEnabled());
    EXPECT_EQ(config.GetBaseLogPath(), "/x/");
    EXPECT_EQ(config.GetServicePort(), 6960);
    EXPECT_EQ(config.GetMaxLogSize(), 1024u);
    EXPECT_EQ(config.GetCryptoProviderDir(), "/opt/fips");
}

// The repeated key has the same value both times and is still refused. MaxLogCount shows that the
// whole file is dropped: it stays 10 instead of becoming 4.
TEST_F(ServiceConfigTest, FileWithAKeyTwiceIsIgnoredWhole) {
    CServiceConfig config;
    config.Load(write("FipsMode = no\nFipsMode = no\nMaxLogCount = 4\n"));
    EXPECT_TRUE(config.GetFipsModeEnabled());
    EXPECT_EQ(config.GetMaxLogCount(), 10);
    EXPECT_NO_THROW(config.CheckLoaded());
}

}  // namespace

namespace {

TEST_F(ServiceConfigTest, SecuredValueKeyIsASettingWithTheBuiltInDefault) {
    CServiceConfig defaults;
    defaults.Load(folder_.path() + "/absent");
    EXPECT_EQ(defaults.GetSecuredValueKey(), cryptlib::CXorCipher::BuiltInKey());
    // Taken before the site key is loaded, because a cipher made without a key uses the one from
    // the latest Load.
    const std::wstring built_in = cryptlib::CXorCipher().Encrypt(L"secret");

    CServiceConfig config;
    config.Load(write("SecuredValueKey = site-key\n"));
    EXPECT_EQ(config.GetSecuredValueKey(), "site-key");
    EXPECT_EQ(cryptlib::CXorCipher().GetKey(), L"site-key");
    EXPECT_NE(cryptlib::CXorCipher().Encrypt(L"secret"), built_in);

    // Loading an absent file puts the built-in key back, as the equal cipher text shows. It also
    // keeps the site key from leaking into tests that run later in this process.
    defaults.Load(folder_.path() + "/absent");
    EXPECT_EQ(cryptlib::CXorCipher().Encrypt(L"secret"), built_in);
}

}  // namespace

namespace {

TEST_F(ServiceConfigTest, MachineKeySaltIsASettingWithTheBuiltInDefault) {
    // The size is passed along, so bytes of value zero are compared too instead of ending the
    // text.
    const auto as_text = [](const crypto::secure_array_t& bytes) {
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    const std::string built_in = as_text(BuiltInMachineKeySalt());

    CServiceConfig config;
    config.Load(write("MachineKeySalt = site-salt\n"));
    EXPECT_EQ(config.GetMachineKeySalt(), "site-salt");
    EXPECT_EQ(as_text(MachineKeySalt()), "site-salt");

    CServiceConfig defaults;
    defaults.Load(folder_.path() + "/absent");
    EXPECT_EQ(defaults.GetMachineKeySalt(), "");
    // The free function follows the latest Load of any configuration object, not the one that was
    // given the site's salt, so it returns the built-in bytes again.
    EXPECT_EQ(as_text(MachineKeySalt()), built_in);
}

}  // namespace
