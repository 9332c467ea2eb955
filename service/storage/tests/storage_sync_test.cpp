// The storage operations that record what ZFS reports and keep and use the central server's
// connection parameters, on a real database file. The ZFS side runs in the sandbox tests.
#include "service/storage/storage_sync.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/config/service_config.h"
#include "service/database/database.h"
#include "service/database/datasets_table.h"
#include "service/database/hqs_tables.h"
#include "service/database/snapshots_table.h"
#include "service/storage/hqs_key_seal.h"
#include "tests/support/hqs_test_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_pair.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"
#include "tests/support/what_of.h"

namespace {

using commanders::zfs::SZfsDatasetInfo;

SZfsDatasetInfo dataset_record(const std::string& name, const std::string& pool,
                               const std::string& mountpoint) {
    SZfsDatasetInfo info;
    info.name = name;
    info.poolName = pool;
    info.compression = "lz4";
    info.mountpoint = commanders::zfs::SZfsMountpoint();
    info.mountpoint->path = mountpoint;
    return info;
}

SZfsDatasetInfo snapshot_record(const std::string& name, uint64_t used, uint64_t available) {
    SZfsDatasetInfo info;
    info.name = name;
    info.poolName = "pool";
    info.isSnapshot = true;
    info.usedSpace = used;
    info.availableSpace = available;
    return info;
}

int closed_port() {
    test_support::loopback_listener_t listener;
    return listener.port();
}

class StorageSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string config = folder_.path() + "/KavorTpxConfig";
        std::ofstream(config) << "DatabasePath = " << db()
                              << "\nFipsMode = no\nBaseLogPath = " << folder_.path() << "\n";
        CServiceConfig::Instance().Load(config);
        database::Initialize(db());
    }
    std::string db() const { return folder_.path() + "/tpx.db"; }

    std::string certificate_pem() const {
        test_support::CertSpec spec;
        spec.common_name = "hqs client";
        return test_support::TestIdentity::SelfSigned(spec).cert.Pem();
    }

    test_support::temp_folder_t folder_{"kavor storage sync"};
};

TEST_F(StorageSyncTest, SkipsPoolsAndRecordsDatasetsAndSnapshotsOnce) {
    const std::vector<SZfsDatasetInfo> listed = {
        dataset_record("pool", "pool", "/pool"),
        dataset_record("pool/share", "pool", "/mnt/share"),
        snapshot_record("pool/share@s1", 10, 20),
        snapshot_record("pool/share:_:s1@s2", 30, 40),
    };
    test_support::log_capture_t capture;
    for (const SZfsDatasetInfo& info : listed) {
        storage::StoreZfsDataset(info);
    }
    const std::string log = capture.bodies();
    EXPECT_NE(log.find("tpx      | pool is a pool. it was skipped for loading\n"), std::string::npos) << log;
    EXPECT_NE(log.find("tpx      | Processing dataset pool/share\n"), std::string::npos) << log;
    EXPECT_NE(log.find("tpx      | Processing snapshot pool/share:_:s1@s2, used 30, avail 40\n"),
              std::string::npos);
    EXPECT_NE(
        log.find(
            "tpx      | Storing ZFS snapshot s2, dataset: pool/share, details: <SnapshotInfo Snapshot=\"s2\" "
            "Dataset=\"pool/share\" ZfsDataset=\"pool/share:_:s1\""),
        std::string::npos)
        << log;

    EXPECT_FALSE(database::LoadDataset("pool", db()));
    const auto dataset = database::LoadDataset("pool/share", db());
    ASSERT_TRUE(dataset);
    EXPECT_EQ(dataset->mountPoint, "/mnt/share");
    EXPECT_EQ(dataset->compression, "lz4");

    const auto own = database::LoadSnapshotByZfsDataset("s1", "pool/share", db());
    ASSERT_TRUE(own);
    EXPECT_EQ(own->dataset, "pool/share");
    EXPECT_EQ(own->usedSize, 10u);
    EXPECT_EQ(own->referSize, 20u);
    EXPECT_EQ(own->status, ESnapshotStatus::NotSync);
    EXPECT_EQ(own->createdTime.GetUnixTime(), own->modifiedTime.GetUnixTime());
    const auto clone = database::LoadSnapshotByZfsDataset("s2", "pool/share:_:s1", db());
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->dataset, "pool/share");

    // A second run adds no snapshot rows; a known dataset takes what ZFS reports now.
    SZfsDatasetInfo moved = listed[1];
    moved.mountpoint->path = "/mnt/moved";
    moved.compression = "off";
    storage::StoreZfsDataset(moved);
    for (size_t i = 2; i < listed.size(); ++i) {
        storage::StoreZfsDataset(listed[i]);
    }
    EXPECT_EQ(database::LoadAllSnapshots(db()).size(), 2u);
    EXPECT_EQ(database::LoadDataset("pool/share", db())->mountPoint, "/mnt/moved");
    EXPECT_EQ(database::LoadDatasets(db()).size(), 1u);

    // The same snapshot name under another ZFS dataset is a snapshot of its own.
    storage::StoreZfsDataset(snapshot_record("pool/other@s1", 1, 2));
    EXPECT_EQ(database::LoadAllSnapshots(db()).size(), 3u);
}

TEST_F(StorageSyncTest, StoresConnectionParametersOnlyWhenComplete) {
    const std::string pem = certificate_pem();
    storage::StoreHqsConnectionParameters({io::net::CNetworkEndpoint("host1", 10006)}, pem, "old key");

    EXPECT_EQ(test_support::what_of([&] { storage::StoreHqsConnectionParameters({}, pem, "k"); }),
              "Empty endpoints");
    EXPECT_EQ(test_support::what_of([&] {
                  storage::StoreHqsConnectionParameters({io::net::CNetworkEndpoint("host2", 1)}, "", "k");
              }),
              "Empty pem certificate");
    ASSERT_EQ(database::LoadHqsEndpoints(db()).size(), 1u);
    EXPECT_EQ(database::LoadHqsEndpoints(db())[0].host, "host1");
    EXPECT_EQ(storage::open_hqs_key(database::LoadLastCertificate(db())->keyBytes), "old key");

    const std::string key = "-----BEGIN PRIVATE KEY-----secret-----END PRIVATE KEY-----";
    test_support::log_capture_t capture;
    storage::StoreHqsConnectionParameters(
        {io::net::CNetworkEndpoint("host2", 2), io::net::CNetworkEndpoint("::1", 3)}, pem, key);
    const std::vector<SHqsEndpoint> endpoints = database::LoadHqsEndpoints(db());
    ASSERT_EQ(endpoints.size(), 2u);
    EXPECT_EQ(endpoints[0].host, "host2");
    EXPECT_EQ(endpoints[1].host, "::1");
    EXPECT_EQ(endpoints[1].port, 3);
    ASSERT_EQ(database::LoadCertificates(db()).size(), 1u);
    EXPECT_EQ(storage::open_hqs_key(database::LoadLastCertificate(db())->keyBytes), key);
    const std::string log = capture.bodies();
    EXPECT_NE(log.find("tpx      | Stored HQS host host2, port 2\n"), std::string::npos) << log;
    EXPECT_NE(log.find("tpx      | Stored HQS certificate\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    EXPECT_EQ(log.find("BEGIN CERTIFICATE"), std::string::npos) << log;

    // An empty key is stored as it is.
    storage::StoreHqsConnectionParameters({io::net::CNetworkEndpoint("host3", 3)}, pem, "");
    EXPECT_EQ(database::LoadLastCertificate(db())->keyBytes, "");
}

TEST_F(StorageSyncTest, RescanNotificationIsLoggedAndNeverFailsItsCaller) {
    {
        // Endpoints but no certificate.
        database::StoreHqsEndpoint(SHqsEndpoint("127.0.0.1", closed_port()), db());
        test_support::log_capture_t capture;
        storage::NotifyHqsAboutNewSnapshot("pool/share");
        EXPECT_NE(capture.bodies().find(
                      "tpx      | WARN|Couldn't notify HQS about new snapshot due to: certificate or "
                      "HQS enpoints were not provided\n"),
                  std::string::npos)
            << capture.bodies();
    }
    storage::StoreHqsConnectionParameters({io::net::CNetworkEndpoint("127.0.0.1", closed_port())},
                                          certificate_pem(), "key");
    {
        test_support::log_capture_t capture;
        storage::NotifyHqsAboutNewSnapshot("pool/share");
        const std::string log = capture.bodies();
        EXPECT_NE(log.find("tpx      | ERR |Failed to notify HQS about new snapshot in dataset pool/share\n"
                           "tpx      | >>  |Failed to find Kavor Hqs server connection endpoint."),
                  std::string::npos)
            << log;
        EXPECT_TRUE(database::LoadCachedHqsEndpoints(db()).empty());
    }
    // A server that answers: the endpoint is cached and the rescan reaches it.
    test_support::hqs_test_server_t server;
    storage::StoreHqsConnectionParameters(
        {io::net::CNetworkEndpoint("127.0.0.1", closed_port()), server.endpoint()},
        server.client_certificate_pem(), server.client_key_pem());
    {
        test_support::log_capture_t capture;
        storage::NotifyHqsAboutNewSnapshot("pool/share");
        const std::string log = capture.bodies();
        EXPECT_EQ(log.find("Failed to notify HQS"), std::string::npos) << log;
        EXPECT_NE(log.find("tpx      | Checking whether [127.0.0.1]:[" +
                           std::to_string(server.endpoint().GetPort()) + "] is connectable\n"),
                  std::string::npos)
            << log;
    }
    ASSERT_EQ(database::LoadCachedHqsEndpoints(db()).size(), 1u);
    EXPECT_EQ(database::LoadCachedHqsEndpoints(db())[0].port, server.endpoint().GetPort());
    // The live cached endpoint is used with no search.
    test_support::log_capture_t capture;
    storage::NotifyHqsAboutNewSnapshot("pool/share");
    EXPECT_EQ(capture.bodies().find("Trying to find connectable host address"), std::string::npos)
        << capture.bodies();
    int rescans = 0;
    for (const auto& command : server.received()) {
        if (command.method == "RescanRequired") {
            ++rescans;
            EXPECT_EQ(command.args->GetString("dataset"), "pool/share");
        }
    }
    EXPECT_EQ(rescans, 2);
}

TEST_F(StorageSyncTest, DeletionNotificationFailsOnlyWhenNoServerAnswers) {
    const SSnapshotInfo s1("s1", "pool/share", "pool/share", util::CDateTime(1), util::CDateTime(1), 0, 0, 1,
                           ESnapshotStatus::NotSync);
    SSnapshotInfo s2 = s1;
    s2.snapshot = "s2";
    {
        test_support::log_capture_t capture;
        storage::NotifyHqsAboutDeletedSnapshots({});
        EXPECT_EQ(capture.bodies(), "tpx      | Nothing to notify due to empty snapshot list\n");
    }
    {
        test_support::log_capture_t capture;
        storage::NotifyHqsAboutDeletedSnapshots({s1});
        EXPECT_NE(capture.bodies().find("tpx      | WARN|Couldn't notify HQS about deleted snapshot due to: "
                                        "certificate or HQS enpoints were not provided\n"),
                  std::string::npos)
            << capture.bodies();
    }
    storage::StoreHqsConnectionParameters({io::net::CNetworkEndpoint("127.0.0.1", closed_port())},
                                          certificate_pem(), "key");
    EXPECT_EQ(test_support::what_of([&] { storage::NotifyHqsAboutDeletedSnapshots({s1}); }),
              "Failed to find Kavor Hqs server connection endpoint.");

    test_support::hqs_test_server_t server;
    storage::StoreHqsConnectionParameters({server.endpoint()}, server.client_certificate_pem(),
                                          server.client_key_pem());
    test_support::log_capture_t capture;
    storage::NotifyHqsAboutDeletedSnapshots({s1, s2});
    EXPECT_EQ(capture.bodies().find("Failed to notify HQS"), std::string::npos) << capture.bodies();
    std::vector<std::string> deleted;
    for (const auto& command : server.received()) {
        if (command.method == "DeleteSnapshot") {
            deleted.push_back(command.args->GetString("dataset") + "@" + command.args->GetString("snapshot"));
        }
    }
    EXPECT_EQ(deleted, (std::vector<std::string>{"pool/share@s1", "pool/share@s2"}));
}

}  // namespace
