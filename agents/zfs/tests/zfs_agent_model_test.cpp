// The parts of the ZFS agent's model and dispatcher that need no pool: the mount-table reader, the
// "off" test of property texts and the record writers' documents.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agents/zfs/zfs_dataset_info.h"
#include "agents/zfs/zfs_mtl_commands_dispatcher.h"
#include "mtl/mtl_feature_set.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using zfssupport::zfsmtl::interaction::CZfsMtlCommandsDispatcher;

TEST(GetMountedZfsPaths, KeepsTheZfsMountsOfExactlyThatDatasetInTableOrder) {
    test_support::temp_folder_t folder("kavor mounts");
    const std::string table = folder.path() + "/mounts";
    std::ofstream(table) << "tank/a /mnt/a fuse.zfs rw 0 0\n"
                            "tank/a /mnt/b zfs rw 0 0\n"
                            "tank/a /mnt/c ext4 rw 0 0\n"
                            "tank/ab /mnt/d zfs rw 0 0\n"
                            "tank/a\\040b /mnt/with\\040blank zfs rw 0 0\n"
                            "tank/a /mnt/e fuse.zfs rw 0 0\n";
    struct Case {
        std::string dataset;
        std::vector<std::string> types, dirs;
    };
    const Case cases[] = {
        {"tank/a", zfssupport::DefaultZfsMountTypes(), {"/mnt/a", "/mnt/b", "/mnt/e"}},
        {"tank/a", {"zfs"}, {"/mnt/b"}},
        {"tank/a b", zfssupport::DefaultZfsMountTypes(), {"/mnt/with blank"}},
        {"tank/a/", zfssupport::DefaultZfsMountTypes(), {}},
        {"tank", zfssupport::DefaultZfsMountTypes(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataset);
        EXPECT_EQ(zfssupport::GetMountedZfsPaths(c.dataset, table, c.types), c.dirs);
    }
    EXPECT_EQ(
        test_support::what_of([&] { zfssupport::GetMountedZfsPaths("tank/a", folder.path() + "/none"); }),
        "Unable to open file [" + folder.path() +
            "/none]: No such file or directory.\n"
            "--tr:Unable to get mount points.");
}

TEST(IsZfsPropertyOn, IsFalseOnlyForOffWithinBlanks) {
    for (const char* off : {"off", " off", "off  "}) {
        EXPECT_FALSE(zfssupport::IsZfsPropertyOn(off)) << off;
    }
    for (const char* on : {"on", "verify", "sha256,verify", "OFF", "\toff", ""}) {
        EXPECT_TRUE(zfssupport::IsZfsPropertyOn(on)) << on;
    }
}

std::string xml_of(const mtl::CMTLCommandArgs& args) {
    return args.ToXml(*mtl::CMtlFeatureSet::CreateLocal());
}

TEST(ZfsRecordWriters, WriteTheKeysInKeyOrderAndNoMountpointForASnapshot) {
    zfssupport::SZfsDatasetInfo dataset;
    dataset.name = "tank/a";
    dataset.poolName = "tank";
    dataset.usedSpace = 18446744073709551615u;
    dataset.availableSpace = 7;
    dataset.compression = "gzip-9";
    dataset.dedup = true;
    dataset.mountpoint = zfssupport::SZfsMountpoint(zfssupport::ELegacy, "", {"/mnt/a", "/mnt/b"});
    EXPECT_EQ(xml_of(*CZfsMtlCommandsDispatcher::WriteZfsDataset(dataset)),
              "<MTLCommandArgs><Item key=\"availableSpace\" type=\"EUInt64\" value=\"7\" />"
              "<Item key=\"compression\" type=\"EString\" value=\"gzip-9\" />"
              "<Item key=\"dedup\" type=\"EBoolean\" value=\"true\" />"
              "<Item key=\"encryption\" type=\"EBoolean\" value=\"false\" />"
              "<Item key=\"isMounted\" type=\"EBoolean\" value=\"false\" />"
              "<Item key=\"isSnapshot\" type=\"EBoolean\" value=\"false\" />"
              "<Item key=\"mountpoint\" type=\"EMtlArgs\" value=\"&lt;MTLCommandArgs&gt;&lt;Item "
              "key=~=activeMountpoints~= type=~=EStringArray~= value=~=/mnt/a~~n/mnt/b~~n~= /&gt;&lt;Item "
              "key=~=path~= type=~=EString~= value=~=~= /&gt;&lt;Item key=~=type~= type=~=EString~= "
              "value=~=legacy~= /&gt;&lt;/MTLCommandArgs&gt;\" />"
              "<Item key=\"name\" type=\"EString\" value=\"tank/a\" />"
              "<Item key=\"poolName\" type=\"EString\" value=\"tank\" />"
              "<Item key=\"usedSpace\" type=\"EUInt64\" value=\"18446744073709551615\" /></MTLCommandArgs>");

    dataset.name = "tank/a@s";
    dataset.isSnapshot = true;
    EXPECT_FALSE(CZfsMtlCommandsDispatcher::WriteZfsDataset(dataset)->Contains("mountpoint"));

    zfssupport::SZfsPoolInfo pool;
    pool.name = "tank";
    pool.devices = {"/dev/a", "/dev/b"};
    pool.usedSize = 1;
    pool.freeSize = 2;
    pool.capacity = 3;
    EXPECT_EQ(xml_of(*CZfsMtlCommandsDispatcher::WriteZfsPool(pool)),
              "<MTLCommandArgs><Item key=\"capacity\" type=\"EUInt64\" value=\"3\" />"
              "<Item key=\"devices\" type=\"EStringArray\" value=\"/dev/a~n/dev/b~n\" />"
              "<Item key=\"freeSize\" type=\"EUInt64\" value=\"2\" />"
              "<Item key=\"name\" type=\"EString\" value=\"tank\" />"
              "<Item key=\"usedSize\" type=\"EUInt64\" value=\"1\" /></MTLCommandArgs>");
    EXPECT_EQ(xml_of(*CZfsMtlCommandsDispatcher::WriteSendStatistics({5, 4})),
              "<MTLCommandArgs><Item key=\"estimateBytes\" type=\"EUInt64\" value=\"5\" />"
              "<Item key=\"transferredBytes\" type=\"EUInt64\" value=\"4\" /></MTLCommandArgs>");
}

}  // namespace
