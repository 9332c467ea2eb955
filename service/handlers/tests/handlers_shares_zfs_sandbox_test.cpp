// The share methods through the service's invoke dispatcher, with the real ZFS and NFS agents at
// their fixed paths, a pool made in the sandbox and the sandbox's real exportfs.
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/text/text_encoding.h"
#include "mtl/invoke_output_args_builder.h"
#include "platform/zfs/tool_runner.h"
#include "service/commanders/zfs_commander.h"
#include "service/database/datasets_table.h"
#include "service/database/session_table.h"
#include "service/database/shares_table.h"
#include "service/database/snapshots_table.h"
#include "service/handlers/tests/handler_test_support.h"
#include "service/scheduler/task_scheduler.h"
#include "service/storage/operation_record.h"
#include "service/storage/storage_sync.h"
#include "service/tests/agents_sandbox_test.h"
#include "tests/support/file_text.h"

namespace {

using test_support::call_method;
using test_support::failed_reply;
using test_support::input;
using test_support::output;
using test_support::reply_of;
using test_support::succeeded_reply;
using test_support::value;

std::string hosts(const std::vector<std::string>& names) {
    std::string items;
    for (const std::string& name : names) {
        items += "<value Val=\"" + name + "\" />";
    }
    return "<clientHosts>" + items + "</clientHosts>";
}
std::string etc_exports() {
    std::ifstream file("/etc/exports");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The running export table as exportfs lists it, and the pool's datasets with their mount points.
std::string running_exports() {
    return zfsstandin::run_tool("/usr/sbin/exportfs", {"-s"}).out;
}
std::string datasets_of(const std::string& pool) {
    return zfsstandin::run_tool(zfsstandin::kRealZfs, {"list", "-H", "-o", "name,mountpoint", "-r", pool})
        .out;
}

const std::string kNotNormal =
    " is not valid: it must be an absolute path in normal form (no empty, \".\" or \"..\" component, no "
    "\"/\" at its end) of printable characters without '\"'";

const std::string kPolicy =
    "<PolicyInfo><Task Name=\"BackupTask\" /><Task Name=\"RetentionTask\" RetentionDays=\"5\" "
    "/></PolicyInfo>";

class ShareHandlersSandboxTest : public test_support::AgentsSandboxTest {
protected:
    void SetUp() override {
#ifndef KAVOR_NFS_AGENT
        GTEST_SKIP() << "the NFS agent is not built";
#endif
        test_support::AgentsSandboxTest::SetUp();
    }
    SShareInfo stored(const std::string& dataset) {
        const auto share = database::LoadShare(dataset, database_path());
        EXPECT_TRUE(share) << dataset;
        return *share;
    }
    std::string create_share(const std::string& dataset, const std::string& mountPoint) {
        return call_method("CreateShare", input(value("dataset", dataset) + hosts({"host1", "host2"}) +
                                                value("mountPoint", mountPoint) + value("policy", kPolicy)));
    }
};

TEST_F(ShareHandlersSandboxTest, CreatesMountsExportsAndSchedulesAShare) {
    if (!inside()) {
        return;
    }
    const std::string dataset = pool().name() + "/share";
    const std::string mountPoint = folder() + "/share";
    const std::string created = create_share(dataset, mountPoint);
    EXPECT_EQ(created, succeeded_reply({{"shareInfo", ShareInfoToXml(stored(dataset))}}));
    const SShareInfo share = stored(dataset);
    EXPECT_EQ(share.host, "host1,host2");
    EXPECT_EQ(share.mountPoint, mountPoint);
    const auto info = commanders::zfs::CZfsCommander().GetDatasetInfo(dataset);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isMounted);
    EXPECT_EQ(info->mountpoint->path, mountPoint);
    const std::string exports = etc_exports();
    EXPECT_NE(exports.find(mountPoint), std::string::npos) << exports;
    EXPECT_NE(exports.find("host1"), std::string::npos) << exports;
    EXPECT_NE(exports.find("host2"), std::string::npos) << exports;
    EXPECT_EQ(CTaskScheduler::Instance().GetShareTasks(share.shareId).size(), 2u);

    const std::string of_share = input(value("dataset", dataset));
    EXPECT_EQ(call_method("GetShareInfo", of_share), succeeded_reply({{"shareInfo", ShareInfoToXml(share)}}));
    EXPECT_EQ(call_method("EnumShares", input("")),
              succeeded_reply({{"shareInfoList", ShareInfoListToXml({share})}}));
    EXPECT_EQ(
        call_method("CanCreateShare", of_share),
        succeeded_reply({{"reason", "Share " + dataset + " already exists"}, {"canBeCreated", "false"}}));

    // Disabled: the job goes.
    const std::string updated = call_method(
        "UpdateShare",
        input(value("dataset", dataset) + value("compression", "lzjb") + value("IsEnabled", "false")));
    EXPECT_EQ(updated, succeeded_reply({{"shareInfo", ShareInfoToXml(stored(dataset))}}));
    EXPECT_FALSE(stored(dataset).isEnabled);
    EXPECT_EQ(commanders::zfs::CZfsCommander().GetDatasetInfo(dataset)->compression, "lzjb");
    EXPECT_TRUE(CTaskScheduler::Instance().GetShareTasks(share.shareId).empty());

    // Without clientHosts nothing is exported to every host: the call is refused.
    EXPECT_EQ(
        call_method("CreateShare", input(value("dataset", pool().name() + "/open"))),
        failed_reply("Failed to create share " + pool().name() + "/open due to: clientHosts not specified"));
    for (const auto& listed : commanders::zfs::CZfsCommander().ListDatasets()) {
        EXPECT_NE(listed.name, pool().name() + "/open");
    }
    EXPECT_FALSE(database::LoadShare(pool().name() + "/open", database_path()));

    const std::string before_removal = ShareInfoToXml(stored(dataset));
    EXPECT_EQ(call_method("RemoveShare", of_share), succeeded_reply({{"shareInfo", before_removal}}));
    EXPECT_FALSE(database::LoadShare(dataset, database_path()));
    EXPECT_EQ(etc_exports().find(mountPoint), std::string::npos) << etc_exports();
}

// CreateShare of a share that exists (doNotThrowIfExist by default) with other client hosts: the
// mount point is exported to the new hosts, and the row and GetShareInfo name them, also after the
// service's start.
TEST_F(ShareHandlersSandboxTest, AShareMadeAgainWithOtherHostsNamesTheHostsItIsExportedTo) {
    if (!inside()) {
        return;
    }
    const std::string dataset = pool().name() + "/D";
    const std::string point = folder() + "/D";
    const auto create = [&](const std::string& host) {
        return call_method("CreateShare",
                           input(value("dataset", dataset) + hosts({host}) + value("mountPoint", point)));
    };
    ASSERT_EQ(output(create("192.0.2.1"), "succeeded"), "true");
    const std::string again = create("192.0.2.2");
    EXPECT_EQ(again, succeeded_reply({{"shareInfo", ShareInfoToXml(stored(dataset))}}));
    // exportfs lists a blank as "\\040".
    std::string listed;
    for (const char c : point) {
        listed += c == ' ' ? std::string("\\040") : std::string(1, c);
    }
    const auto expect_agreeing = [&] {
        EXPECT_EQ(stored(dataset).host, "192.0.2.2");
        EXPECT_EQ(call_method("GetShareInfo", input(value("dataset", dataset))),
                  succeeded_reply({{"shareInfo", ShareInfoToXml(stored(dataset))}}));
        EXPECT_NE(running_exports().find(listed + "  192.0.2.2("), std::string::npos) << running_exports();
        EXPECT_EQ(running_exports().find("192.0.2.1"), std::string::npos) << running_exports();
        EXPECT_NE(etc_exports().find("192.0.2.2("), std::string::npos) << etc_exports();
        EXPECT_EQ(etc_exports().find("192.0.2.1"), std::string::npos) << etc_exports();
    };
    expect_agreeing();
    // The service's start, as its process runs it.
    storage::complete_unfinished_operations();
    storage::SyncWithZfs(false);
    expect_agreeing();
}

TEST_F(ShareHandlersSandboxTest, PathsNotInNormalFormAreRefusedBeforeAnythingIsMade) {
    if (!inside()) {
        return;
    }
    const std::string dataset = pool().name() + "/share";
    create_share(dataset, folder() + "/share");
    ASSERT_NE(call_method("CreateBackup", input(value("dataset", dataset) + value("snapshot", "b1")))
                  .find(value("succeeded", "true")),
              std::string::npos);
    const std::string shares = ShareInfoListToXml(database::LoadShares(database_path()));
    const std::string rows = DatasetInfoListToXml(database::LoadDatasets(database_path()));
    const std::string sessions = SessionInfoListToXml(database::LoadAllSessions(database_path()));
    const std::string exports = running_exports();
    const std::string exports_file = etc_exports();
    const std::string datasets = datasets_of(pool().name());
    ASSERT_NE(exports_file.find(folder() + "/share"), std::string::npos) << exports_file;

    // A temporary share is mounted at "/" + its dataset: the dataset names that give such paths
    // (zfs-fuse takes "." and ".." as dataset names); none gives a relative or an empty one.
    struct Case {
        const char* name;
        std::string path;
        std::string temporary;
    };
    const std::string at = folder();
    const std::string in = pool().name();
    const Case cases[] = {
        {"'..' in the middle", at + "/../escape", in + "/x/../escape"},
        {"'..' at the end", at + "/x/..", in + "/.."},
        {"'.' in the middle", at + "/./x", in + "/./x"},
        {"'.' at the end", at + "/x/.", in + "/."},
        {"an empty component", at + "//x", in + "//x"},
        {"'/' at the end", at + "/x/", in + "/x/"},
        {"relative", "relative/x", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string refused = "[" + c.path + "]" + kNotNormal;
        EXPECT_EQ(call_method("CreateShare", input(value("dataset", in + "/new") + hosts({"host1"}) +
                                                   value("mountPoint", c.path))),
                  failed_reply("Failed to create share " + in + "/new due to: mountPoint " + refused));
        EXPECT_EQ(call_method("UpdateShare", input(value("dataset", dataset) + value("mountPoint", c.path))),
                  failed_reply("Failed to update share " + dataset + " due to: mountPoint " + refused));
        const std::string loop =
            call_method("BackupShareToLoop", input(value("dataset", dataset) + value("targetPath", c.path)));
        const std::string message = output(loop, "errorMessage");
        EXPECT_EQ(message.rfind("Failed to backup share to loop device: sourceDataset: " + dataset +
                                    ", targetDataset: " + dataset + "_loop_",
                                0),
                  0u)
            << message;
        const std::string cause = ", due to: targetPath " + refused;
        EXPECT_EQ(message.size() > cause.size() ? message.substr(message.size() - cause.size()) : message,
                  cause);
        EXPECT_EQ(output(loop, "succeeded"), "false");
        if (!c.temporary.empty()) {
            EXPECT_EQ(
                call_method("CreateTemporaryShare",
                            input(value("dataset", c.temporary) + value("sourceDataset", dataset) +
                                  value("sourceSnapshot", "b1"))),
                failed_reply("Failed to create share " + c.temporary + " due to: Mount point of dataset " +
                             c.temporary + " [/" + c.temporary + "]" + kNotNormal));
        }
    }
    // Nothing was made or changed: no dataset, no export, no row.
    EXPECT_EQ(datasets_of(pool().name()), datasets);
    EXPECT_EQ(running_exports(), exports);
    EXPECT_EQ(etc_exports(), exports_file);
    EXPECT_EQ(ShareInfoListToXml(database::LoadShares(database_path())), shares);
    EXPECT_EQ(DatasetInfoListToXml(database::LoadDatasets(database_path())), rows);
    EXPECT_EQ(SessionInfoListToXml(database::LoadAllSessions(database_path())), sessions);
}

TEST_F(ShareHandlersSandboxTest, RestoresCopiesAndRemovesShares) {
    if (!inside()) {
        return;
    }
    const std::string dataset = pool().name() + "/share";
    const std::string point = folder() + "/share";
    create_share(dataset, point);
    test_support::write_file(point + "/file", "in b1");
    ASSERT_NE(call_method("CreateBackup", input(value("dataset", dataset) + value("snapshot", "b1")))
                  .find(value("succeeded", "true")),
              std::string::npos);
    test_support::write_file(point + "/file", "after b1");
    test_support::write_file(point + "/later", "after b1");

    // A copy of the share's backup as a share of its own, exported to the source's hosts.
    const std::string copy = pool().name() + "/temporary";
    const std::string temporary = call_method(
        "CreateTemporaryShare",
        input(value("dataset", copy) + value("sourceDataset", dataset) + value("sourceSnapshot", "b1")));
    EXPECT_EQ(temporary, succeeded_reply({{"sequenceNumber", output(temporary, "sequenceNumber")},
                                          {"shareInfo", ShareInfoToXml(stored(copy))}}));
    EXPECT_EQ(stored(copy).host, "host1,host2");

    // A restore from the share's own backup: the share moves onto a clone of it.
    const std::string restored =
        call_method("RestoreFromBackup", input(value("dataset", dataset) + value("snapshot", "b1")));
    EXPECT_EQ(restored, succeeded_reply({{"sequenceNumber", output(restored, "sequenceNumber")}}));
    EXPECT_EQ(stored(dataset).zfsDataset, dataset + ":_:b1");
    EXPECT_TRUE(commanders::zfs::CZfsCommander().GetDatasetInfo(dataset + ":_:b1"));
    // Its mount point shows the backup's files, over what the share held since.
    EXPECT_EQ(test_support::read_file(point + "/file"), "in b1");
    EXPECT_EQ(::access((point + "/later").c_str(), F_OK), -1);
    // The next backup lives on the clone.
    ASSERT_NE(call_method("CreateBackup", input(value("dataset", dataset) + value("snapshot", "b2")))
                  .find(value("succeeded", "true")),
              std::string::npos);
    EXPECT_EQ(database::LoadSnapshot("b2", dataset, database_path())->zfsDataset, dataset + ":_:b1");

    // Neither key of a share: refused before anything is done.
    EXPECT_EQ(call_method("RemoveShare", input("")),
              failed_reply(
                  "Failed to remove share  due to: Share identifier ('dataset' or 'shareId') not specified"));

    // Without its NFS agent the removal of all shares fails with the bare text.
    ASSERT_EQ(::unlink("/opt/kavor/tpx/kavornfsagent"), 0);
    EXPECT_EQ(call_method("RemoveAllShares", input("")), failed_reply("Failed to remove shares"));
}

}  // namespace
