// The central server's client key in the database: what SetDorvexAuthClient stores and what an
// older version left there, looked for in the bytes of the database file (its PEM text, its
// lines, pieces of its DER form), and the notifier connecting with it to the backup-server
// client's stand-in on loopback. In the sandbox, with the machine data of the machine-bound key
// made as udev makes it (test_support::dev_disk_links_t; this test machine has none of its own)
// and the machine identifier replaced by a file of the test's own,
// kavortpx in "/opt/kavor/tpx" for the start, a real SQLite file and the real machine-bound key.
#include "service/storage/hqs_key_seal.h"

#include <openssl/evp.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/crypto/openssl/xor_cipher.h"
#include "CommonLib/text/text_encoding.h"
#include "network/machine_bound_key.h"
#include "service/application/tests/tpx_program.h"
#include "service/config/service_config.h"
#include "service/database/database.h"
#include "service/database/hqs_tables.h"
#include "service/handlers/tests/handler_test_support.h"
#include "service/storage/storage_sync.h"
#include "tests/support/dev_disk_links.h"
#include "tests/support/file_text.h"
#include "tests/support/hqs_test_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"

namespace {

// The DER bytes under a PEM text's armour lines.
std::string der_of_pem(const std::string& pem) {
    std::string body;
    size_t at = 0;
    while (at < pem.size()) {
        const size_t end = pem.find('\n', at);
        const std::string line = pem.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.rfind("-----", 0) != 0) {
            body += line;
        }
        at = end == std::string::npos ? pem.size() : end + 1;
    }
    std::string der(body.size(), '\0');
    const int length =
        ::EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&der[0]),
                          reinterpret_cast<const unsigned char*>(body.data()), static_cast<int>(body.size()));
    EXPECT_GT(length, 0);
    // The block decoder counts the padding as bytes.
    const size_t padding = body.size() - body.find_last_not_of('=') - 1;
    der.resize(static_cast<size_t>(length) - padding);
    return der;
}

// The first piece of `key_pem` found in the database's files: the whole text, one of its lines
// of Base64, or 16 bytes in a row of its DER form; "" when none is there.
std::string key_piece_in(const std::string& database, const std::string& key_pem) {
    std::string bytes;
    for (const char* suffix : {"", "-journal", "-wal"}) {
        std::ifstream in(database + suffix, std::ios::binary);
        bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> pieces{key_pem};
    size_t at = 0;
    while (at < key_pem.size()) {
        const size_t end = key_pem.find('\n', at);
        const std::string line = key_pem.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.size() >= 16 && line.rfind("-----", 0) != 0) {
            pieces.push_back(line);
        }
        at = end == std::string::npos ? key_pem.size() : end + 1;
    }
    const std::string der = der_of_pem(key_pem);
    for (size_t i = 0; i + 16 <= der.size(); i += 8) {
        pieces.push_back(der.substr(i, 16));
    }
    for (const std::string& piece : pieces) {
        if (bytes.find(piece) != std::string::npos) {
            return piece;
        }
    }
    return "";
}

class HqsKeySealSandboxTest : public ::testing::Test {
protected:
    // True inside the sandbox, with the service's settings beside the program (its database in
    // the test's folder, a start that stops right after the database: its user does not exist),
    // loaded here too, the database made, the central server's stand-in listening and, with
    // `machine_data`, a disk's UUID link under "/dev/disk/by-uuid".
    bool inside(bool machine_data) {
        if (!test_support::in_sandbox(test_support::tpx_sandbox())) {
            return false;
        }
        disk_ = std::make_unique<test_support::dev_disk_links_t>();
        hide_machine_id();
        if (machine_data) {
            add_machine_data();
        }
        const std::string config = "/opt/kavor/tpx/KavorTpxConfig";
        test_support::write_file(config, "FipsMode = no\nServiceUserName = nosuchuser\nBaseLogPath = " +
                                             folder_.path() + "\nDatabasePath = " + db() + "\n");
        CServiceConfig::Instance().Load(config);
        database::Initialize(db());
        server_ = std::make_unique<test_support::hqs_test_server_t>();
        return true;
    }
    void TearDown() override {
        if (machine_id_bound_) {
            ::umount2("/etc/machine-id", MNT_DETACH);
        }
        SetMachineKeySalt("");
    }

    // The machine identifier, the machine data of last resort, made empty for this sandbox by a
    // file of the test's own bound over it (set_machine_id fills it); nothing to hide where the
    // host has none.
    void hide_machine_id() {
        test_support::write_file(machine_id_file(), "");
        if (::access("/etc/machine-id", F_OK) != 0) {
            return;
        }
        ASSERT_EQ(::mount(machine_id_file().c_str(), "/etc/machine-id", nullptr, MS_BIND, nullptr), 0)
            << std::strerror(errno);
        machine_id_bound_ = true;
    }
    std::string machine_id_file() const { return folder_.path() + "/machine-id"; }
    // False where the host has no "/etc/machine-id" to stand for.
    bool set_machine_id(const std::string& id) const {
        test_support::write_file(machine_id_file(), id + "\n");
        return machine_id_bound_;
    }

    void add_machine_data() const {
        disk_->add_file("kavor-data");
        disk_->link("5A1E-77C2", "kavor-data");
    }

    std::string db() const { return folder_.path() + "/tpx.db"; }
    std::string stored_key() const { return database::LoadLastCertificate(db())->keyBytes; }

    std::string set_auth_client() const {
        const std::string scrambled =
            util::wide_to_utf8(cryptlib::CXorCipher().Encrypt(util::utf8_to_wide(server_->client_key_pem())));
        return test_support::call_method(
            "SetDorvexAuthClient",
            test_support::input(
                "<endpoints><value Val=\"127.0.0.1:" + std::to_string(server_->endpoint().GetPort()) +
                "\" /></endpoints>" + test_support::value("certBytes", server_->client_certificate_pem()) +
                test_support::value("keyBytes", scrambled)));
    }

    // The parameters as an older version stored them: the key as it came.
    void store_as_older_version(const std::string& key) const {
        database::DeleteHqsEndpoints(db());
        database::DeleteCertificates(db());
        database::StoreHqsEndpoint(SHqsEndpoint("127.0.0.1", server_->endpoint().GetPort()), db());
        database::StoreCertificate(
            SHqsCertificate(server_->client_certificate_pem(), key, util::CDateTime::Now()), db());
    }

    // The service process's start up to the database; what it logged.
    std::string start_service() const {
        const std::string log = folder_.path() + "/KavorTpxSvc.log";
        ::unlink(log.c_str());
        const test_support::program_run_t run = test_support::run_tpx({"--service-process", "3:4"});
        EXPECT_EQ(run.code, 1);
        EXPECT_TRUE(
            test_support::holds_in_order(run.err, {"Can't downgrade MTL deployment server privilege"}));
        return test_support::read_file(log);
    }

    // A rescan request through the notifier; true when the stand-in received it.
    bool rescan_reaches_the_server() const {
        const size_t before = server_->received().size();
        storage::NotifyHqsAboutNewSnapshot("pool/share");
        const std::vector<test_support::hqs_command_t> received = server_->received();
        for (size_t i = before; i < received.size(); ++i) {
            if (received[i].method == "RescanRequired") {
                return true;
            }
        }
        return false;
    }

    test_support::temp_folder_t folder_{"kavor hqs key"};
    std::unique_ptr<test_support::dev_disk_links_t> disk_;
    std::unique_ptr<test_support::hqs_test_server_t> server_;
    bool machine_id_bound_ = false;
};

TEST_F(HqsKeySealSandboxTest, SetDorvexAuthClientStoresTheKeySealedAndTheNotifierConnectsWithIt) {
    if (!inside(true)) {
        return;
    }
    ASSERT_EQ(set_auth_client(), test_support::succeeded_reply());
    EXPECT_EQ(key_piece_in(db(), server_->client_key_pem()), "");
    EXPECT_TRUE(storage::is_sealed_hqs_key(stored_key())) << stored_key().substr(0, 10);
    EXPECT_EQ(storage::open_hqs_key(stored_key()), server_->client_key_pem());
    EXPECT_TRUE(rescan_reaches_the_server());
}

// A host without udev's links (a container, this test machine) seals the key with the machine
// identifier as its machine data.
TEST_F(HqsKeySealSandboxTest, WithoutUdevLinksTheMachineIdSealsTheKey) {
    if (!inside(false)) {
        return;
    }
    if (!set_machine_id("3d1219c7c4c5404aaa1f6d2a48adfda4")) {
        GTEST_SKIP() << "this host has no /etc/machine-id";
    }
    ASSERT_EQ(set_auth_client(), test_support::succeeded_reply());
    EXPECT_EQ(key_piece_in(db(), server_->client_key_pem()), "");
    EXPECT_TRUE(storage::is_sealed_hqs_key(stored_key())) << stored_key().substr(0, 10);
    EXPECT_TRUE(rescan_reaches_the_server());
}

// A database of an older version, its key as it came: the service's start seals it.
TEST_F(HqsKeySealSandboxTest, TheStartSealsAKeyAnOlderVersionLeftInTheClear) {
    if (!inside(true)) {
        return;
    }
    store_as_older_version(server_->client_key_pem());
    ASSERT_NE(key_piece_in(db(), server_->client_key_pem()), "");

    const std::string log = start_service();
    EXPECT_TRUE(test_support::holds_in_order(
        log, {"tpx      | Sealed the stored client key of the central server (1 rows)\n",
              "Encountered an error while downgrading MTL deployment server privilege"}));
    EXPECT_EQ(key_piece_in(db(), server_->client_key_pem()), "");
    const std::string sealed = stored_key();
    EXPECT_EQ(storage::open_hqs_key(sealed), server_->client_key_pem());
    EXPECT_TRUE(rescan_reaches_the_server());

    // The next start has nothing to do.
    EXPECT_EQ(start_service().find("Sealed the stored client key"), std::string::npos);
    EXPECT_EQ(stored_key(), sealed);
}

// A host whose machine-bound key has no machine data (no udev): the key is kept as it came, the
// service says so and still connects; the first start that finds machine data seals it.
TEST_F(HqsKeySealSandboxTest, WithoutMachineDataTheKeyStaysUnsealedUntilAStartFindsSome) {
    if (!inside(false)) {
        return;
    }
    {
        test_support::log_capture_t capture;
        ASSERT_EQ(set_auth_client(), test_support::succeeded_reply());
        EXPECT_NE(
            capture.bodies().find("WARN|The client key of the central server stays unsealed: this host gives "
                                  "the machine-bound key no machine data ("),
            std::string::npos)
            << capture.bodies();
    }
    EXPECT_EQ(stored_key(), server_->client_key_pem());
    EXPECT_TRUE(rescan_reaches_the_server());
    EXPECT_TRUE(test_support::holds_in_order(start_service(),
                                             {"WARN|The client key of the central server stays unsealed"}));
    EXPECT_EQ(stored_key(), server_->client_key_pem());

    add_machine_data();
    EXPECT_TRUE(test_support::holds_in_order(
        start_service(), {"tpx      | Sealed the stored client key of the central server (1 rows)\n"}));
    EXPECT_EQ(key_piece_in(db(), server_->client_key_pem()), "");
    EXPECT_TRUE(rescan_reaches_the_server());
}

// A database copied to another machine, or a salt changed: the key is not read as something
// else, nor sealed again, and the notification says what to do.
TEST_F(HqsKeySealSandboxTest, AKeySealedElsewhereNamesTheRemedyAndStaysAsItIs) {
    if (!inside(true)) {
        return;
    }
    ASSERT_EQ(set_auth_client(), test_support::succeeded_reply());
    const std::string sealed = stored_key();
    SetMachineKeySalt("the salt of another machine");
    storage::seal_stored_hqs_keys();
    EXPECT_EQ(stored_key(), sealed);

    test_support::log_capture_t capture;
    EXPECT_FALSE(rescan_reaches_the_server());
    EXPECT_NE(
        capture.bodies().find("The stored client key of the central server does not open on this machine "
                              "(sealed elsewhere or under another MachineKeySalt): SetDorvexAuthClient must "
                              "set it again"),
        std::string::npos)
        << capture.bodies();
}

}  // namespace
