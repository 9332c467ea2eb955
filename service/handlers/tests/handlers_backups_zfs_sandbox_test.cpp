// The backup methods through the service's invoke dispatcher, with the real ZFS agent at its
// fixed path on a pool made in the sandbox. The shares are stored straight into the database
// here, so that these calls need no NFS agent.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/text/text_encoding.h"
#include "mtl/invoke_output_args_builder.h"
#include "service/commanders/zfs_commander.h"
#include "service/database/hqs_tables.h"
#include "service/database/session_table.h"
#include "service/database/shares_table.h"
#include "service/database/snapshots_table.h"
#include "service/handlers/handler_clock.h"
#include "service/handlers/tests/handler_test_support.h"
#include "service/storage/storage_manager.h"
#include "service/tests/agents_sandbox_test.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_pair.h"
#include "tests/support/test_certificates.h"

namespace {

using test_support::call_method;
using test_support::failed_reply;
using test_support::input;
using test_support::output;
using test_support::reply_of;
using test_support::succeeded_reply;
using test_support::value;

class BackupHandlersSandboxTest : public test_support::AgentsSandboxTest {
protected:
    // A share over a new dataset mounted below the test's folder.
    SShareInfo make_share(const std::string& name) {
        const std::string dataset = pool().name() + "/" + name;
        const std::string mountPoint = folder() + "/" + name;
        storage::CreateDatasetForShare(dataset, boost::none, boost::none, mountPoint);
        const SShareInfo share(guid::guid_t::Create(), dataset, dataset, mountPoint, "host1", "off", false,
                               "", true);
        database::StoreShare(share, database_path());
        return share;
    }
    SSnapshotInfo snapshot_row(const std::string& dataset, const std::string& snapshot) {
        const auto row = database::LoadSnapshot(snapshot, dataset, database_path());
        EXPECT_TRUE(row) << dataset << "@" << snapshot;
        return *row;
    }
    std::string backup(const std::string& dataset, const std::string& snapshot,
                       const std::string& more = "") {
        return call_method("CreateBackup",
                           input(value("dataset", dataset) + value("snapshot", snapshot) + more));
    }
};

TEST_F(BackupHandlersSandboxTest, TakesListsSendsAndRemovesBackups) {
    if (!inside()) {
        return;
    }
    const SShareInfo share = make_share("s1");
    const std::string of_share = value("dataset", share.dataset);

    const std::string created = backup(share.dataset, "b1");
    const SSnapshotInfo b1 = snapshot_row(share.dataset, "b1");
    EXPECT_EQ(created, succeeded_reply({{"sequenceNumber", output(created, "sequenceNumber")},
                                        {"snapshotInfo", SnapshotInfoToXml(b1)}}));
    const auto session =
        database::LoadSession(std::stoull(output(created, "sequenceNumber")), database_path());
    ASSERT_TRUE(session);
    EXPECT_EQ(session->snapshot, "b1");
    EXPECT_EQ(session->sessionType, ESessionType::Backup);
    // The same call again, as the central server repeats one whose reply it lost: that backup,
    // with its one session.
    EXPECT_EQ(backup(share.dataset, "b1"), created);
    EXPECT_EQ(database::LoadSessionsByType(share.dataset, 0, "Backup", database_path()).size(), 1u);
    backup(share.dataset, "b2");
    const SSnapshotInfo b2 = snapshot_row(share.dataset, "b2");

    EXPECT_EQ(call_method("EnumBackups", input(of_share)),
              succeeded_reply({{"snapshotInfoList", SnapshotInfoListToXml({b1, b2})}}));
    EXPECT_EQ(
        call_method("EnumBackups", input(of_share + value("orderDesc", "true") + value("rowsLimit", "1"))),
        succeeded_reply({{"snapshotInfoList", SnapshotInfoListToXml({b2})}}));
    EXPECT_EQ(call_method("EnumBackups",
                          input(of_share + value("sequenceNumber", std::to_string(b1.sequenceNumber)))),
              succeeded_reply({{"snapshotInfoList", SnapshotInfoListToXml({b2})}}));
    EXPECT_EQ(call_method("GetBackupInfo", input(of_share + value("snapshot", "b2"))),
              succeeded_reply({{"snapshotInfo", SnapshotInfoToXml(b2)}}));
    EXPECT_EQ(call_method("FindMinSnapshotSequenceNumber", input(of_share)),
              succeeded_reply({{"sequenceNumber", std::to_string(b1.sequenceNumber)}}));

    // A restore from another dataset is a full send into the target.
    const std::string copy = pool().name() + "/copy";
    const std::string sent = call_method(
        "RestoreFromBackup",
        input(value("dataset", copy) + value("sourceDataset", share.dataset) + value("snapshot", "b1")));
    EXPECT_EQ(sent, succeeded_reply({{"sequenceNumber", output(sent, "sequenceNumber")}}));
    const auto send = database::LoadSession(std::stoull(output(sent, "sequenceNumber")), database_path());
    ASSERT_TRUE(send);
    EXPECT_EQ(send->sessionType, ESessionType::Send);
    EXPECT_TRUE(send->isSucceeded);
    EXPECT_TRUE(commanders::zfs::CZfsCommander().GetDatasetInfo(copy + "@b1"));

    EXPECT_EQ(call_method("EnumSessions", input(of_share + value("sequenceNumber", "0"))),
              succeeded_reply({{"sessionInfoList", SessionInfoListToXml(database::LoadSessions(
                                                       share.dataset, 0, database_path()))}}));

    EXPECT_EQ(call_method("RemoveBackup", input(of_share + value("snapshot", "b2"))),
              succeeded_reply({{"snapshotInfo", SnapshotInfoToXml(b2)}}));
    EXPECT_FALSE(database::LoadSnapshot("b2", share.dataset, database_path()));
    EXPECT_EQ(commanders::zfs::CZfsCommander().ListSnapshots(share.dataset).size(), 1u);
    EXPECT_EQ(call_method("GetBackupInfo", input(of_share + value("snapshot", "b2"))),
              failed_reply("Failed to get backup info snapshot b2, dataset " + share.dataset +
                           " due to: Snapshot b2, share " + share.dataset + " does not exist"));
}

TEST_F(BackupHandlersSandboxTest, CopiesAShareToALoopTargetNamedAfterTheClock) {
    if (!inside()) {
        return;
    }
    const SShareInfo share = make_share("s1");
    backup(share.dataset, "b1");
    handlers::set_handler_clock([] { return util::CDateTime(static_cast<time_t>(1709647629)); });
    const std::string targetPath = folder() + "/loop target";
    const std::string reply = call_method(
        "BackupShareToLoop", input(value("dataset", share.dataset) + value("targetPath", targetPath)));
    handlers::set_handler_clock({});

    const std::string target = share.dataset + "_loop_05032024_140709";
    const SSnapshotInfo b1 = snapshot_row(share.dataset, "b1");
    EXPECT_EQ(b1.status, ESnapshotStatus::Synchronized);
    EXPECT_EQ(reply, succeeded_reply({{"snapshotInfo", SnapshotInfoToXml(b1)}}));
    EXPECT_NE(reply.find("Status=&quot;Synchronized&quot;"), std::string::npos) << reply;
    const auto info = commanders::zfs::CZfsCommander().GetDatasetInfo(target);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isMounted);
    ASSERT_TRUE(info->mountpoint);
    EXPECT_EQ(info->mountpoint->path, targetPath);

    // The same call again (the same second, the same name), as the central server repeats one
    // whose reply it lost: nothing is left to send, and the target at the path holds what the
    // earlier call sent, which is the answer again.
    handlers::set_handler_clock([] { return util::CDateTime(static_cast<time_t>(1709647629)); });
    EXPECT_EQ(call_method("BackupShareToLoop",
                          input(value("dataset", share.dataset) + value("targetPath", targetPath))),
              succeeded_reply({{"snapshotInfo", SnapshotInfoToXml(snapshot_row(share.dataset, "b1"))}}));
    handlers::set_handler_clock({});
}

TEST_F(BackupHandlersSandboxTest, ANotificationThatCannotBeSentLeavesOneSuccessfulReply) {
    if (!inside()) {
        return;
    }
    const SShareInfo share = make_share("s1");
    const std::string notify = value("notify", "true");
    {
        test_support::log_capture_t capture;
        const std::string reply = backup(share.dataset, "b1", notify);
        EXPECT_EQ(reply,
                  succeeded_reply({{"sequenceNumber", output(reply, "sequenceNumber")},
                                   {"snapshotInfo", SnapshotInfoToXml(snapshot_row(share.dataset, "b1"))}}));
        EXPECT_NE(
            capture.bodies().find("WARN|Couldn't notify HQS about new snapshot due to: certificate or HQS "
                                  "enpoints were not provided\n"),
            std::string::npos)
            << capture.bodies();
    }
    int closed = 0;
    {
        test_support::loopback_listener_t listener;
        closed = listener.port();
    }
    test_support::CertSpec spec;
    spec.common_name = "hqs client";
    database::StoreCertificate(SHqsCertificate(test_support::TestIdentity::SelfSigned(spec).cert.Pem(), "key",
                                               util::CDateTime::Now()),
                               database_path());
    database::StoreHqsEndpoint(SHqsEndpoint("127.0.0.1", closed), database_path());
    test_support::log_capture_t capture;
    const std::string reply = backup(share.dataset, "b2", notify);
    EXPECT_EQ(reply,
              succeeded_reply({{"sequenceNumber", output(reply, "sequenceNumber")},
                               {"snapshotInfo", SnapshotInfoToXml(snapshot_row(share.dataset, "b2"))}}));
    EXPECT_NE(capture.bodies().find("ERR |Failed to notify HQS about new snapshot in dataset " +
                                    share.dataset + "\n"),
              std::string::npos)
        << capture.bodies();

    // A deleted snapshot whose notifier cannot be made: the removal stands and is answered once.
    const std::string removed = call_method(
        "RemoveBackup", input(value("dataset", share.dataset) + value("snapshot", "b1") + notify));
    EXPECT_EQ(removed.find("errorMessage"), std::string::npos) << removed;
    EXPECT_NE(removed.find(value("succeeded", "true")), std::string::npos) << removed;
    EXPECT_FALSE(database::LoadSnapshot("b1", share.dataset, database_path()));
}

// A full send into a share whose dataset has snapshots of its own: ZFS refuses to overwrite it,
// and the caller hears why, as the session records it.
TEST_F(BackupHandlersSandboxTest, ARefusedRestoreFromAnotherDatasetGivesTheReceivesReason) {
    if (!inside()) {
        return;
    }
    const SShareInfo source = make_share("source");
    const SShareInfo target = make_share("target");
    backup(source.dataset, "s2");
    backup(target.dataset, "own");
    const std::string reply = call_method(
        "RestoreFromBackup", input(value("dataset", target.dataset) + value("sourceDataset", source.dataset) +
                                   value("snapshot", "s2")));
    const std::vector<SSessionInfo> sessions = database::LoadSessions(source.dataset, 0, database_path());
    ASSERT_FALSE(sessions.empty());
    const SSessionInfo& send = sessions.back();
    EXPECT_EQ(send.sessionType, ESessionType::Send);
    EXPECT_FALSE(send.isSucceeded);
    EXPECT_NE(send.errorMessage.find("must destroy them to overwrite it"), std::string::npos)
        << send.errorMessage;
    EXPECT_EQ(reply, failed_reply("Failed to restore backup snapshot s2, dataset " + target.dataset +
                                  " due to: Session " + send.zfsSessionId +
                                  " finished in 'Failed' state: " + send.errorMessage));
}

}  // namespace
