// The method handlers through the service's invoke dispatcher, on a real database file: the
// methods that need no agent, and the failures that come before any agent is started.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/crypto/openssl/xor_cipher.h"
#include "CommonLib/text/base64.h"
#include "CommonLib/text/build_identity.h"
#include "CommonLib/text/text_encoding.h"
#include "service/database/hqs_tables.h"
#include "service/database/shares_table.h"
#include "service/handlers/tests/handler_test_support.h"
#include "service/storage/hqs_key_seal.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_certificates.h"

namespace {

using test_support::call_method;
using test_support::failed_reply;
using test_support::input;
using test_support::output;
using test_support::reply_of;
using test_support::succeeded_reply;
using test_support::value;

// The reader's text for a required argument that is absent.
std::string absent(const std::string& name, const std::string& kind = "multibyte") {
    return "Value of the argument '" + name + "' is not defined.\n--tr:Failed to retrieve value of the " +
           kind + " attribute '" + name + "'.";
}

std::string certificate_pem() {
    test_support::CertSpec spec;
    spec.common_name = "hqs client";
    return test_support::TestIdentity::SelfSigned(spec).cert.Pem();
}

class HandlersTest : public ::testing::Test {
protected:
    test_support::handler_database_t db_;
};

TEST_F(HandlersTest, EveryMethodReachesItsHandlerInAnyLetterCase) {
    const std::string none = "<InputArguments />";
    const std::string version = util::get_product_version();
    struct row_t {
        std::string method;
        std::string answer;
    };
    const row_t rows[] = {
        {"getversion", reply_of({{"version", version}})},
        {"createshare", failed_reply("Failed to create share  due to: " + absent("dataset"))},
        {"CREATETEMPORARYSHARE", failed_reply("Failed to create share  due to: " + absent("dataset"))},
        {"removeshare",
         failed_reply("Failed to remove share  due to: Share identifier ('dataset' or 'shareId') not "
                      "specified")},
        {"getshareinfo", failed_reply("Failed to get share  due to: " + absent("dataset"))},
        {"cancreateshare", failed_reply("Operation for share  failed due to: " + absent("dataset"))},
        {"updateshare", failed_reply("Failed to update share  due to: " + absent("dataset"))},
        {"enumshares", succeeded_reply({{"shareInfoList", "<ShareInfoList />"}})},
        {"restorefrombackup",
         failed_reply("Failed to restore backup snapshot , dataset  due to: " + absent("dataset"))},
        {"removeallshares", succeeded_reply({{"shareInfoList", "<ShareInfoList />"}})},
        {"createbackup", failed_reply("Failed to create backup  for dataset  due to: " + absent("dataset"))},
        {"enumbackups", failed_reply("Failed to enum backups for dataset  due to: " + absent("dataset"))},
        {"removebackup",
         failed_reply("Failed to remove backup snapshot , dataset  due to: " + absent("dataset"))},
        {"getbackupinfo",
         failed_reply("Failed to get backup info snapshot , dataset  due to: " + absent("dataset"))},
        {"findminsnapshotsequencenumber",
         failed_reply("Failed to get min snapshot sequence number for dataset  due to: " +
                      absent("dataset"))},
        {"enumsessions",
         failed_reply("Failed to enumerate sessions dataset , sequenceNumber  due to: " + absent("dataset"))},
        {"backupsharetoloop",
         failed_reply("Failed to backup share to loop device: sourceDataset: , targetDataset: , due "
                      "to: " +
                      absent("dataset"))},
        {"setdorvexauthclient",
         failed_reply("Failed to set DORVEX API authentication parameters due to "
                      "Value of the argument 'endpoints' is not defined.\n"
                      "--tr:Failed to retrieve value of the unicode array attribute 'endpoints'.\n"
                      "--tr:Failed to retrieve value of the multibyte array attribute "
                      "'endpoints'.")},
        {"enumstoredcertificates", succeeded_reply({{"certificateList", "<CertificateList />"}})},
        {"getlastcertificate", succeeded_reply()},
        {"rescanrequired", failed_reply("Failed invoke rescan required  due to " + absent("dataset"))},
        {"deletesnapshot", failed_reply("Failed invoke delete snapshot due to " + absent("dataset"))},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.method);
        EXPECT_EQ(call_method(row.method, none), row.answer);
    }
}

TEST_F(HandlersTest, AFailedCallLogsItsTextAndThenTheTitleFailed) {
    test_support::log_capture_t capture;
    EXPECT_EQ(call_method("GetShareInfo", "<InputArguments><dataset value=\"pool/none\" /></InputArguments>"),
              failed_reply("Failed to get share pool/none due to: Share pool/none does not exist"));
    const std::string log = capture.bodies();
    const size_t error = log.find(
        "tpx      | ERR |Failed to get share pool/none due to: Share pool/none does not "
        "exist\n");
    const size_t title = log.find("tpx      | Get share info Failed.\n");
    EXPECT_NE(error, std::string::npos) << log;
    EXPECT_NE(title, std::string::npos) << log;
    EXPECT_LT(error, title);
    EXPECT_NE(log.find("tpx      |   Get info for share pool/none\n"), std::string::npos) << log;
}

TEST_F(HandlersTest, CreateShareWithoutClientHostsIsRefusedBeforeAnythingIsCreated) {
    EXPECT_EQ(call_method("CreateShare", "<InputArguments><dataset value=\"pool/open\" /></InputArguments>"),
              failed_reply("Failed to create share pool/open due to: clientHosts not specified"));
    EXPECT_FALSE(database::IsShareExist("pool/open", db_.path()));
}

TEST_F(HandlersTest, CanCreateShareTellsWhetherTheShareExists) {
    const std::string input = "<InputArguments><dataset value=\"pool/s1\" /></InputArguments>";
    EXPECT_EQ(call_method("CanCreateShare", input),
              succeeded_reply({{"reason", ""}, {"canBeCreated", "true"}}));
    database::StoreShare(
        SShareInfo(guid::guid_t::Create(), "pool/s1", "pool/s1", "/mnt/s1", "host1", "off", false, "", true),
        db_.path());
    EXPECT_EQ(call_method("CanCreateShare", input),
              succeeded_reply({{"reason", "Share pool/s1 already exists"}, {"canBeCreated", "false"}}));
}

TEST_F(HandlersTest, CallsForDatasetsWithoutAShareFailBeforeAnythingIsDone) {
    const std::string input =
        "<InputArguments><dataset value=\"pool/none\" /><snapshot value=\"s1\" /><notify value=\"true\" />"
        "</InputArguments>";
    EXPECT_EQ(call_method("CreateBackup", input),
              failed_reply(
                  "Failed to create backup s1 for dataset pool/none due to: Share pool/none does not exist"));
    EXPECT_EQ(
        call_method("RemoveBackup", input),
        failed_reply(
            "Failed to remove backup snapshot s1, dataset pool/none due to: Share pool/none does not exist"));
    EXPECT_EQ(
        call_method("EnumBackups", input),
        failed_reply("Failed to enum backups for dataset pool/none due to: Share pool/none does not exist"));
    EXPECT_EQ(call_method("EnumSessions", "<InputArguments><dataset value=\"pool/none\" /></InputArguments>"),
              failed_reply("Failed to enumerate sessions dataset pool/none, sequenceNumber  due to: " +
                           absent("sequenceNumber", "UInt64")));
    EXPECT_EQ(call_method("EnumSessions",
                          "<InputArguments><dataset value=\"pool/none\" /><sequenceNumber value=\"0\" />"
                          "</InputArguments>"),
              succeeded_reply({{"sessionInfoList", "<SessionInfoList />"}}));
}

TEST_F(HandlersTest, StoresTheCentralServersParametersWithoutLoggingThem) {
    const std::string pem = certificate_pem();
    const std::string key = "-----BEGIN PRIVATE KEY-----\nsecret key\n-----END PRIVATE KEY-----\n";
    const std::string scrambled = util::wide_to_utf8(cryptlib::CXorCipher().Encrypt(util::utf8_to_wide(key)));
    const std::string endpoints =
        "<endpoints><value Val=\"host1:10006\" /><value Val=\"[::1]:7\" /></endpoints>";
    test_support::log_capture_t capture;
    EXPECT_EQ(call_method("SetDorvexAuthClient", "<InputArguments>" + endpoints + value("certBytes", pem) +
                                                     value("keyBytes", scrambled) + "</InputArguments>"),
              succeeded_reply());
    const std::vector<SHqsEndpoint> stored = database::LoadHqsEndpoints(db_.path());
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].host, "::1");
    // The key is kept sealed where the host gives the machine-bound key its data, and opens to
    // the key as sent.
    const std::string kept = database::LoadLastCertificate(db_.path())->keyBytes;
    EXPECT_EQ(storage::open_hqs_key(kept), key);
    if (storage::is_sealed_hqs_key(kept)) {
        EXPECT_EQ(kept.find("secret key"), std::string::npos);
    }

    // Refused calls change nothing.
    EXPECT_EQ(
        call_method("SetDorvexAuthClient", "<InputArguments>" + endpoints + value("certBytes", "") +
                                               value("keyBytes", scrambled) + "</InputArguments>"),
        failed_reply("Failed to set DORVEX API authentication parameters due to Empty pem certificate"));
    EXPECT_EQ(call_method("SetDorvexAuthClient",
                          "<InputArguments><endpoints /><certBytes value=\"x\" /></InputArguments>"),
              failed_reply("Failed to set DORVEX API authentication parameters due to Empty endpoints"));
    EXPECT_EQ(
        call_method("SetDorvexAuthClient", "<InputArguments><endpoints><value Val=\"host2\" /></endpoints>" +
                                               value("certBytes", pem) + "</InputArguments>"),
        failed_reply(
            "Failed to set DORVEX API authentication parameters due to Invalid endpoint string format.\n"
            "--tr:Failed to parse IP endpoint string: [host2]."));
    EXPECT_EQ(database::LoadHqsEndpoints(db_.path()).size(), 2u);
    ASSERT_EQ(database::LoadCertificates(db_.path()).size(), 1u);
    EXPECT_EQ(database::LoadLastCertificate(db_.path())->keyBytes, kept);

    const std::string log = capture.bodies();
    EXPECT_EQ(log.find("secret key"), std::string::npos) << log;
    EXPECT_EQ(log.find(scrambled), std::string::npos) << log;
    EXPECT_EQ(log.find("BEGIN CERTIFICATE"), std::string::npos) << log;

    // Without "keyBytes" the key is empty.
    EXPECT_EQ(call_method("SetDorvexAuthClient",
                          "<InputArguments>" + endpoints + value("certBytes", pem) + "</InputArguments>"),
              succeeded_reply());
    EXPECT_EQ(database::LoadLastCertificate(db_.path())->keyBytes, "");
}

TEST_F(HandlersTest, ListsStoredCertificatesWithoutTheirTexts) {
    EXPECT_EQ(call_method("GetLastCertificate", "<InputArguments />"), succeeded_reply());
    const SHqsCertificate certificate(certificate_pem(), "key", util::CDateTime(1709647629));
    database::StoreCertificate(certificate, db_.path());
    test_support::log_capture_t capture;
    EXPECT_EQ(call_method("GetLastCertificate", "<InputArguments />"),
              succeeded_reply({{"certificate", CertificateToXml(certificate, false)}}));
    EXPECT_EQ(call_method("EnumStoredCertificates", "<InputArguments />"),
              succeeded_reply({{"certificateList", CertificateListToXml({certificate})}}));
    EXPECT_NE(capture.bodies().find("Stored certificates list: " + CertificateToXml(certificate, false)),
              std::string::npos);
    EXPECT_EQ(capture.bodies().find("BEGIN CERTIFICATE"), std::string::npos);
}

TEST_F(HandlersTest, NotificationsFromTheServerAreOnlyLogged) {
    const std::string input = "<InputArguments><dataset value=\"pool/s1\" /></InputArguments>";
    test_support::log_capture_t capture;
    EXPECT_EQ(call_method("RescanRequired", input), succeeded_reply());
    EXPECT_EQ(call_method("DeleteSnapshot", input), succeeded_reply());
    EXPECT_EQ(capture.bodies(),
              "tpx      | Rescan required [notification]\n"
              "tpx      |   Rescan required was invoked for dataset pool/s1\n"
              "tpx      | Rescan required [notification] ok.\n"
              "tpx      | Delete snapshot [notification]\n"
              "tpx      |   Delete snapshot was invoked for dataset pool/s1\n"
              "tpx      | Delete snapshot [notification] ok.\n");
}

TEST_F(HandlersTest, AKeyThatCannotBeReadIsNamedWithoutItsBytes) {
    const std::string pem = certificate_pem();
    const std::string endpoints = "<endpoints><value Val=\"host1:10006\" /></endpoints>";
    // Bytes that are no UTF-8 once unscrambled: the reader's own text would quote them.
    const std::string key = util::wide_to_utf8(cryptlib::CXorCipher().GetKey());
    std::string bytes = "\xff\xfe\xff\xfe";
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(bytes[i] ^ key[i % key.size()]);
    }
    const std::string scrambled = util::base64_encode(bytes.data(), bytes.size());
    test_support::log_capture_t capture;
    EXPECT_EQ(
        call_method("SetDorvexAuthClient",
                    input(endpoints + value("certBytes", pem) + value("keyBytes", scrambled))),
        failed_reply("Failed to set DORVEX API authentication parameters due to Failed to retrieve value of "
                     "the secured multibyte attribute 'keyBytes'."));
    EXPECT_TRUE(database::LoadHqsEndpoints(db_.path()).empty());
    EXPECT_EQ(capture.bodies().find("Source string"), std::string::npos) << capture.bodies();
}

}  // namespace
