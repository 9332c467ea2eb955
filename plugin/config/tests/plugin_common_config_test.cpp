// The plug-in configuration model on real files: defaults, the log, the sections of the first
// save, strict reading, the loaders' rules and the setters' effect on the document.
#include "plugin/config/plugin_common_config.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/text/text_encoding.h"
#include "plugin/config/configured_repository_list.h"
#include "plugin/secrets/plugin_data_encryptor.h"
#include "plugin/secrets/tests/fake_machine.h"
#include "tests/support/file_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using plug_common::CPluginCommonConfig;
using test_support::mode_of;
using test_support::read_file;
using test_support::what_of;
using test_support::write_file;

// A model on a temporary folder, its locks in the folder, secrets under a test machine's key.
class PluginCommonConfigTest : public ::testing::Test {
protected:
    PluginCommonConfigTest() : folder_("kavor common config") {}

    std::string config() const { return folder_.path() + "/kavor_config.xml"; }
    void write_config(const std::string& sections) const {
        // Wraps the sections in the root element, so the tests write just what stands inside it. A
        // second call in the same test replaces the configuration, which the table-driven tests
        // rely on.
        write_file(config(), "<Config>\n" + sections + "\n</Config>\n");
    }
    // Builds a new model from what is on disk at that moment. Loading happens in the constructor,
    // so a configuration that cannot be loaded throws here. The model gets the fixture's
    // encryptor, which is why text made by protect() can be decrypted by it.
    boost::shared_ptr<CPluginCommonConfig> open(bool writingMode) const {
        return boost::make_shared<CPluginCommonConfig>(
            util::utf8_to_wide(folder_.path()), writingMode, nullptr,
            plug_common::config_lock_t{folder_.path() + "/locks",
                                       {std::chrono::seconds(1), std::chrono::seconds(0)}},
            encryptor_);
    }
    std::string protect(const std::string& plain) const { return encryptor_->Encrypt(plain); }

    test_support::temp_folder_t folder_;
    // Must stay above encryptor_, whose initializer calls machine_.paths().
    test_support::fake_machine_t machine_{"5e1d0c2b-3a4f-4b6c-8d9e-0f1a2b3c4d5e"};
    boost::shared_ptr<plug_common::CPluginMachineKeyDataEncryptor> encryptor_ =
        boost::make_shared<plug_common::CPluginMachineKeyDataEncryptor>(machine_.paths());
};

// The info line of "plugin_common" with `text`, as the log capture lays it out.
std::string InfoLine(const std::string& text) {
    // The capture shows the first nine characters of the logger's name, so "plugin_common" appears
    // as "plugin_co".
    return "plugin_co| " + text + "\n";
}

TEST_F(PluginCommonConfigTest, WritingModeOnAMissingFileLogsTheDefaultsAndTheFirstSaveWritesEverySection) {
    // The capture has to exist before the model is opened, because the records are logged while
    // the model loads.
    test_support::log_capture_t capture;
    const auto model = open(true);
    const std::string log = capture.bodies();
    // Every record, line by line, with the built-in defaults (the manager settings' log limits too).
    const std::string expected =
        InfoLine("HQSConnectionParams: ") + InfoLine(" hqsHostName: ") + InfoLine(" hqsPort: 10006") +
        InfoLine(" hqsUser: ") + InfoLine(" hqsDomain: ") +
        InfoLine(" hqsId: {00000000-0000-0000-0000-000000000000}") + InfoLine(" hqsName: ") +
        InfoLine(" useReconnectableHqsConnection: 1") + InfoLine(" hqsConnectionAttempsCount: 2") +
        InfoLine(" hqsConnectionTimeoutSec: 120") + InfoLine(" hqsOverallReconnectTimeoutSec: 1800") +
        InfoLine(" hqsReconnectAttemptIntervalSec: 5") + InfoLine("") + InfoLine("AgentParams: ") +
        InfoLine(" agentPath: " + folder_.path() + "/kavorzfsagent") + InfoLine(" agentPriority: 10") +
        InfoLine(" compression: Lz4") + InfoLine(" trafficCompression: Lz4") +
        InfoLine(" calculateDigestsOnRepository: false") + InfoLine(" queueSize: 8") +
        InfoLine(" queueBlockSize: 1048576") + InfoLine(" transportConnectionCount: 1") +
        InfoLine(" queueCreationTimeoutSec: 30") + InfoLine(" isReconnectEnabled: true") +
        InfoLine(" reconnectAttemptIntervalSec: 15") + InfoLine(" reconnectOverallTimeoutSec: 300") +
        InfoLine(" prefferedNetworks: ") + InfoLine("") + InfoLine("RepositoryParams: ") + InfoLine("") +
        InfoLine("PluginParameters: ") + InfoLine(" useFQDNInServerName: 0") +
        InfoLine(" customServerName: ") + InfoLine(" pluginObjStorageBlockSize: 8192") +
        InfoLine(" pluginBlockSize: 1024") + InfoLine(" blockAlignSize: 4096") +
        InfoLine(" checkpointCreationPeriodSeconds: 900") + InfoLine(" mapBackupTimeoutSec: 300") +
        InfoLine(" repositoryFreeSpacePercentWarning: 10") + InfoLine(" unusedResourceTtlSec: 600") +
        InfoLine(" useAutoBackupResolution: 0") + InfoLine(" backupExpiredTimeDays: 0") +
        InfoLine(" backupForRestoreId: {00000000-0000-0000-0000-000000000000}") +
        InfoLine(" usePipesForBinaryData: 1") + InfoLine(" pipesTimeoutMs: 60000") +
        InfoLine(" pipesDir: /tmp") + InfoLine(" maxSessionLogLines: 250") +
        InfoLine(" hqsProgressUpdateEnabled: 1") + InfoLine(" enableRestoreProgress: 1") +
        InfoLine(" hqsStatisticsUpdateEnabled: 1") + InfoLine(" hqsRapidProgressUpdateRateSec: 10") +
        InfoLine(" hqsProgressUpdateRateSlowdownTimeSec: 60") +
        InfoLine(" hqsRegularProgressUpdateRateSec: 60") + InfoLine(" storageBackupSessionTtlSec: 10") +
        InfoLine(" sessionFileStatisticsFinisherTtlSec: 15") + InfoLine(" FipsModeEnabled: 1") +
        InfoLine(" IgnoreHQSNetworkRules: 0") + InfoLine(" maxFibsInStorage: 1000") +
        InfoLine(" DbPluginFullPointCheck: 1") + InfoLine(" maxLogsCount: 100") +
        InfoLine(" maxLogSize : 20971520") + InfoLine("") + InfoLine("CAVerificationParameters:") +
        InfoLine(" CRLCheckMode: IgnoringOfflineRevocation") + InfoLine(" CRLLiveTime: 24") +
        InfoLine(" Proxy Settings") + InfoLine("  Endpoint: ") + InfoLine("  Username: ") +
        InfoLine("  Password: ****") + InfoLine(" Additional certificate paths:") + InfoLine("");
    // A fatal check, since substr with npos would throw instead of giving a readable failure.
    ASSERT_NE(log.find(InfoLine("HQSConnectionParams: ")), std::string::npos);
    // Compares from the first heading to the end of the log: lines before it are ignored, while an
    // extra, absent or reordered line after it fails the test.
    EXPECT_EQ(log.substr(log.find(InfoLine("HQSConnectionParams: "))), expected);

    EXPECT_EQ(model->GetAgentPriority(), 10);
    EXPECT_EQ(model->GetAgentPath(), folder_.path() + "/kavorzfsagent");
    // 2147483647 is 2^31 - 1, the largest signed 32-bit count of seconds; it is what the model
    // gives when the configuration sets no limit.
    EXPECT_EQ(model->GetBackupForRestoreIdValidUntil().GetUtcSeconds(), 2147483647);
    EXPECT_EQ(model->GetConfigurationTimeout(), 60);
    // Both getters give the same object, so the server parameters carry the CA settings without a
    // second copy that could differ.
    EXPECT_EQ(model->GetHqsServerParameters()->caVerification, model->GetCaVerificationParameters());
    // mode_of gives 0xffffffff where there is no file: opening in writing mode has loaded and
    // logged the defaults without creating anything.
    EXPECT_EQ(mode_of(config()), 0xffffffffu);

    model->Save();
    // The sections are there but hold no attributes: a default shows in the getters and in the
    // log, for example agentPriority 10, and is not written to the file.
    EXPECT_EQ(read_file(config()),
              "<Config>\n"
              "    <CAVerificationParameters />\n"
              "    <AdditionalCertificatePaths />\n"
              "    <ProxyConfig />\n"
              "    <HQSConnectionParams />\n"
              "    <Certificate />\n"
              "    <AuthenticationContext />\n"
              "    <EntitySpecificCertificates />\n"
              "    <BackupForRestoreParams />\n"
              "    <AgentParams />\n"
              "    <RepositoryParams />\n"
              "    <PluginParameters />\n"
              "</Config>\n");
    EXPECT_EQ(mode_of(config()), 0600u);
}

TEST_F(PluginCommonConfigTest, ReadingModeNeedsTheFileAndTheServerHost) {
    // The cause comes first in the text and the context added by the outer layers follows on later
    // lines. The other expected messages here read the same way.
    EXPECT_EQ(what_of([&] { open(false); }), "Cannot find configuration file: " + config() +
                                                 "\nFailed to load plug-in configuration file: " + config());
    // The port alone is not enough: in reading mode a configuration without hqsHostName fails
    // while the model is being opened. Writing mode accepts the same gap, as the tests that
    // open(true) without a host show.
    write_config("<HQSConnectionParams hqsPort=\"7\" />");
    EXPECT_EQ(what_of([&] { open(false); }),
              "Attribute value is not specified. Attribute: [hqsHostName].\n"
              "Failed to load backup server connection parameters");
}

// Writing mode is lenient about absent attributes, but these values are present and still stop the
// load: a negative number where an unsigned one is needed, and a certificate text that does not
// decrypt. Falling back to a default would hide them.
TEST_F(PluginCommonConfigTest, ValuesThatCannotBeUsedFailTheirLoader) {
    const struct {
        std::string sections;
        std::string failure;
    } cases[] = {
        {"<HQSConnectionParams hqsOverallReconnectTimeoutSec=\"-1\" />",
         "bad numeric conversion: negative overflow\nFailed to load backup server connection parameters"},
        {"<HQSConnectionParams hqsReconnectAttemptIntervalSec=\"-5\" />",
         "bad numeric conversion: negative overflow\nFailed to load backup server connection parameters"},
        {"<Certificate certificate=\"=\" />",
         "Failed to decrypt password\nFailed to load backup server connection parameters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sections);
        write_config(c.sections);
        EXPECT_EQ(what_of([&] { open(true); }), c.failure);
    }
}

TEST_F(PluginCommonConfigTest, LoadsTheConfiguredValuesAndSkipsWhatItCannotUse) {
    // One document mixes good and bad values, opened in reading mode. It holds an attempts count
    // that is no number, a traffic compression that does not exist, a network given twice in two
    // spellings, a network with a stray letter, an entity named twice and an entity whose
    // certificate is not protected text. None of them stops the load.
    write_config(
        "<HQSConnectionParams hqsHostName=\"backup.example\" hqsPort=\"6501\" hqsUser=\"u\" hqsDomain=\"d\""
        " hqsPassword=\"" +
        protect("pw") +
        "\" hqsId=\"{0F6B3C9E-1D2A-4B5C-8D7E-9F0A1B2C3D4E}\""
        " hqsFingerprint=\"AB\" hqsConnectionAttemptsCount=\"x\" />\n"
        "<AgentParams compression=\"ZLIBLOW\" trafficCompression=\"bogus\" agentPriority=\"3\""
        " preferredNetworks=\"10.0.0.0/8,10.1.2.3/8,10.0.0.0/8x,192.168.1.0/24\" />\n"
        "<EntitySpecificCertificates>\n"
        " <EntitySpecificCertificate name=\"a\" certificate=\"" +
        protect("Zmlyc3Q=") + "\" privateKey=\"" + protect("a2V5") +
        "\" />\n"
        " <EntitySpecificCertificate name=\"a\" certificate=\"" +
        protect("c2Vjb25k") + "\" privateKey=\"" + protect("a2V5") +
        "\" />\n"
        " <EntitySpecificCertificate name=\"b\" certificate=\"c\" />\n"
        "</EntitySpecificCertificates>\n"
        "<RepositoryParams><Repository repositoryID=\"2c4b6a8e-0d1f-4e3a-9b5c-7d6e8f0a1b2c\" "
        "repositoryName=\"r\" />"
        "</RepositoryParams>");
    test_support::log_capture_t capture;
    const auto model = open(false);
    const std::string log = capture.bodies();

    const auto server = model->GetHqsServerParameters();
    EXPECT_EQ(server->endpoint.GetHost(), "backup.example");
    EXPECT_EQ(server->endpoint.GetPort(), 6501);
    EXPECT_EQ(server->userName, "u");
    // The comparison works because encrypting the same text twice with this encryptor gives the
    // same result. The check at the end that this text is absent from the log depends on that as
    // well.
    EXPECT_EQ(server->password.GetEncryptedText(), protect("pw"));
    EXPECT_EQ(server->connectionAttemptsCount, 2);  // unreadable: the default
    // The id was written in upper case with braces; it is parsed, and printed in lower case
    // without them.
    EXPECT_EQ(server->id.ToAStringNoBraces(), "0f6b3c9e-1d2a-4b5c-8d7e-9f0a1b2c3d4e");
    // Three entries leave one context: the second "a" does not replace the first, and "b" is
    // dropped with a warning. The fatal check protects the at("a") below.
    ASSERT_EQ(server->entityContexts.size(), 1u);
    const auto& first = *server->entityContexts.at("a")->GetCertificate();
    // The bytes are compared after two steps: the stored text is decrypted, and the base64 inside
    // it is decoded.
    EXPECT_EQ(std::string(first.begin(), first.end()), "first");
    EXPECT_NE(log.find("WARN|Failed to load specific entity context: b with cert c\n"), std::string::npos);

    // "ZLIBLOW" is accepted as a configured name and read as Zstd3.
    EXPECT_EQ(model->GetCompression(), plug_common::BackupJobCompression::Zstd3);
    // The unknown name falls back to the repository compression just read, Zstd3, and not to the
    // built-in default Lz4.
    EXPECT_EQ(model->GetAgentParameters()->GetTrafficCompression(), plug_common::BackupJobCompression::Zstd3);
    EXPECT_NE(
        log.find(InfoLine("Invalid traffic compression value: [bogus]. Using repository compression [Zstd3]. "
                          "Unable to convert string [bogus] to BackupJobCompression::type.")),
        std::string::npos);
    const auto networks = model->GetAgentParameters()->GetPreferredNetworks();
    ASSERT_EQ(networks.size(), 2u);
    EXPECT_EQ(plug_common::PreferredNetworkToString(networks[1]), "192.168.1.0/24");
    EXPECT_NE(log.find(InfoLine("Invalid network value: [10.1.2.3/8], ignoring the value. Reason: Duplicate "
                                "preffered network value 10.1.2.3/8")),
              std::string::npos);
    EXPECT_NE(log.find(InfoLine("Invalid network value: [10.0.0.0/8x], ignoring the value. Reason: Failed to "
                                "parse network address.")),
              std::string::npos);
    EXPECT_NE(log.find("Couldn't parse network string"), std::string::npos);
    EXPECT_EQ(model->GetRepositoryId().ToAStringNoBraces(), "2c4b6a8e-0d1f-4e3a-9b5c-7d6e8f0a1b2c");
    EXPECT_NE(log.find(InfoLine("  repositoryName: r")), std::string::npos);
    // The secrets never reach the log.
    EXPECT_EQ(log.find(protect("pw")), std::string::npos);
}

TEST_F(PluginCommonConfigTest, TheProxyPasswordIsPlainOrAProtectedTextThatDecrypts) {
    // The loader cannot tell from the text whether a password is protected, so it tries to decrypt
    // and keeps the text as written if that fails. The second case shows that looking like base64
    // is not enough to be treated as protected.
    const struct {
        std::string stored;
        std::string password;
    } cases[] = {
        {"plain secret", "plain secret"},
        // Base64 that is no ciphertext of this machine stays as written.
        {"QUJDREVGR0hJSktMTU5PUFFSU1RVVldY", "QUJDREVGR0hJSktMTU5PUFFSU1RVVldY"},
        {protect("proxy secret"), "proxy secret"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        write_config("<ProxyConfig endpoint=\"http://proxy:3128\" username=\"p\" password=\"" + c.stored +
                     "\" />");
        // Made anew for each case, so the log searched below belongs to this model alone.
        test_support::log_capture_t capture;
        const auto model = open(true);
        EXPECT_EQ(model->GetCaVerificationParameters()->GetProxyConfig().password, c.password);
        const std::string log = capture.bodies();
        // The mask is logged for the empty password too, so the log does not tell whether one is
        // set.
        EXPECT_NE(log.find(InfoLine("  Password: ****")), std::string::npos);
        // An empty text is found at position 0 of any string, so the search would fail for the
        // case without a password.
        if (!c.password.empty()) {
            EXPECT_EQ(log.find(c.password), std::string::npos);
        }
    }
}

TEST_F(PluginCommonConfigTest, SettersWriteTheDocumentAndTheRecordsTheyName) {
    write_config(
        "<HQSConnectionParams hqsHostName=\"old\" />\n<AgentParams compression=\"ZLIBLOW\" "
        "agentPriority=\"3\" />");
    const auto model = open(true);
    // 10 is the default, so the setter removes the attribute that held "3" instead of writing the
    // value.
    model->SetAgentPriority(10);
    // Setting the value just read is not a no-op: "ZLIBLOW" was read as Zstd3, and the document
    // now gets that name.
    model->SetCompression(model->GetCompression());
    model->SetHqsHostName("new");
    model->SetHqsId(guid::guid_t("{0F6B3C9E-1D2A-4B5C-8D7E-9F0A1B2C3D4E}"));
    // The networks are joined with commas into one attribute, in the order given, which is the
    // form the loader splits again.
    model->SetPreferredNetworks({plug_common::ParsePreferredNetwork("10.0.0.0/8"),
                                 plug_common::ParsePreferredNetwork("192.168.1.0/24")});
    model->Save();
    std::string text = read_file(config());
    // Unlike the host name below, the priority is updated in the record as well as in the
    // document. A caller that needs the new host name has to open the configuration again.
    EXPECT_EQ(model->GetAgentPriority(), 10);
    EXPECT_EQ(model->GetHqsHostName(), "old");  // the record shows the file as loaded
    EXPECT_EQ(text.find("agentPriority"), std::string::npos);
    EXPECT_NE(text.find("compression=\"Zstd3\""), std::string::npos);
    EXPECT_NE(text.find("preferredNetworks=\"10.0.0.0/8,192.168.1.0/24\""), std::string::npos);
    EXPECT_NE(text.find("hqsHostName=\"new\""), std::string::npos);
    // The id goes out in lower case without braces, whatever form it was given in.
    EXPECT_NE(text.find("hqsId=\"0f6b3c9e-1d2a-4b5c-8d7e-9f0a1b2c3d4e\""), std::string::npos);

    model->SetAgentPriority(5);
    model->SetCompression(plug_common::BackupJobCompression::Lz4);
    model->SetRepositories({{L"2c4b6a8e-0d1f-4e3a-9b5c-7d6e8f0a1b2c", L"one"}});
    // Given as "z" before "a" but written in order of name. The setter puts the texts into the
    // document as they are, while the loader decrypts what it finds there, so protecting them is
    // up to the caller.
    model->SetEntitySpecificCertificates({{"z", {"c1", "k1"}}, {"a", {"c2", "k2"}}});
    const std::string copy = folder_.path() + "/copy.xml";
    // The copy carries the changes made since the last Save, as it is written from the document in
    // memory and not from the file on disk.
    model->SaveAs(util::utf8_to_wide(copy));
    text = read_file(copy);
    EXPECT_EQ(model->GetAgentPriority(), 5);
    EXPECT_NE(text.find("agentPriority=\"5\""), std::string::npos);
    // Lz4 is the default, so the attribute is removed. The search is case-sensitive and would not
    // be confused by "trafficCompression", which has a capital C.
    EXPECT_EQ(text.find("compression=\""), std::string::npos);
    EXPECT_NE(
        text.find(
            "<Repository repositoryName=\"one\" repositoryID=\"2c4b6a8e-0d1f-4e3a-9b5c-7d6e8f0a1b2c\" />"),
        std::string::npos);
    EXPECT_LT(text.find("name=\"a\" certificate=\"c2\" privateKey=\"k2\""),
              text.find("name=\"z\" certificate=\"c1\" privateKey=\"k1\""));
    EXPECT_EQ(mode_of(copy), 0600u);
}

TEST_F(PluginCommonConfigTest, TheFirstAuthenticationKindThatIsCompleteCounts) {
    // A context with its certificate alone is incomplete: the "Certificate" section serves.
    write_config("<Certificate certificate=\"" + protect("Y2VydA==") +
                 "\" />\n<AuthenticationContext certificate=\"" + protect("eA==") +
                 "\" />\n<HQSConnectionParams hqsUser=\"u\" />\n"
                 "<BackupForRestoreParams hqsRecoveryUser=\"ru\" hqsRecoveryPassword=\"" +
                 protect("rp") + "\" />\n<PluginParameters configurationTimeoutSec=\"7\" />");
    // Writing mode is needed because the configuration names no server host, which reading mode
    // insists on.
    auto model = open(true);
    auto server = model->GetHqsServerParameters();
    // Fatal, because the next line dereferences the certificate.
    ASSERT_TRUE(server->certificate);
    EXPECT_EQ(std::string(server->certificate->begin(), server->certificate->end()), "cert");
    EXPECT_FALSE(server->defaultEntityContext);
    // The configured hqsUser "u" is left out: with a usable certificate the user name does not
    // count.
    EXPECT_EQ(server->userName, "");
    ASSERT_TRUE(server->recoveryAuthentication);
    EXPECT_EQ(server->recoveryAuthentication->GetUser(), "ru");
    EXPECT_EQ(server->recoveryAuthentication->GetPassword().Decrypt(), "rp");
    // The configured 7 replaces the default of 60.
    EXPECT_EQ(model->GetConfigurationTimeout(), 7);

    // A stored token wins over the recovery credentials and is given to the pinned server only.
    model->SetHqsFingerprint("AB");
    model->SetRecoveryToken("the token");
    model->Save();
    // server was fetched before the setter ran and shows the new fingerprint, so this setter
    // changes the shared record in place.
    EXPECT_EQ(server->fingerprint, "AB");
    // The token is encrypted before it enters the document, so its plain text must not appear in
    // the file.
    EXPECT_EQ(read_file(config()).find("the token"), std::string::npos);
    // The choice between token and credentials is made while loading, so the model has to be
    // opened again, and server fetched again from the new one.
    model = open(true);
    server = model->GetHqsServerParameters();
    ASSERT_TRUE(server->recoveryAuthentication);
    EXPECT_TRUE(server->recoveryAuthentication->HasTokenAccessor());
    // No user goes with a token: "ru" from the recovery credentials is not carried over.
    EXPECT_EQ(server->recoveryAuthentication->GetUser(), "");
}

TEST_F(PluginCommonConfigTest, ReadingModeSettersNeedTheirSection) {
    write_config("<HQSConnectionParams hqsHostName=\"h\" />\n<Certificate certificate=\"\" />");
    const auto model = open(false);
    // The loaders' lenient reads made every section; a removed one is not made again.
    model->RemoveCertificate();
    // The text grows from the inside out: the failed lookup, the trace line of the section access,
    // then the setter's own message. The setter does not bring back the section that was removed.
    EXPECT_EQ(what_of([&] { model->SetCertificate("c"); }),
              "There is no node with the specified name: [Certificate].\n"
              "--tr:Failed to get node [Certificate] from configuration file\n"
              "Failed to set certificate parameter");
    // The file had no "PluginParameters" section, yet this succeeds in reading mode because
    // loading had already added it to the document. It also shows that the model stays usable
    // after the failed setter.
    model->SetBackupExpiredTimeDays(3);
    model->Save();
    const std::string text = read_file(config());
    // The leading "<" keeps "AdditionalCertificatePaths" and "EntitySpecificCertificates" from
    // matching.
    EXPECT_EQ(text.find("<Certificate"), std::string::npos);
    EXPECT_NE(text.find("backupExpiredTimeDays=\"3\""), std::string::npos);
}

}  // namespace
