// Snapshots and send sessions on a real pool: the libzfs operations through the stand-in
// libzfs.so, the tool operations and the send pipeline through the zfs front command.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "agents/zfs/session_list.h"
#include "agents/zfs/snapshot_send_session.h"
#include "agents/zfs/tests/shared_zfs_pool.h"
#include "agents/zfs/zfs_exception.h"
#include "agents/zfs/zfs_snapshot.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace zfssupport {
namespace {

using test_support::read_file;
using test_support::write_file;

using backup::CSnapshotSendSession;
using strings_t = std::vector<std::string>;
using test_support::what_of;

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Polls `done` for at most two minutes; a send session gives no event to wait on.
bool eventually(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

SSessionStatus final_status(const boost::shared_ptr<CSession>& session) {
    EXPECT_TRUE(eventually([&] { return session->GetStatus() != SSessionStatus::Running; }));
    return session->GetStatus();
}

// The live processes whose command line mentions `text`.
std::vector<int> processes_naming(const std::string& text) {
    std::vector<int> found;
    DIR* proc = ::opendir("/proc");
    while (dirent* entry = ::readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0) {
            continue;
        }
        std::string command_line = read_file("/proc/" + std::to_string(pid) + "/cmdline");
        if (command_line.find(text) != std::string::npos) {
            found.push_back(pid);
        }
    }
    ::closedir(proc);
    return found;
}

class ZfsSnapshotPool : public test_support::SharedZfsPoolTest {};

TEST_F(ZfsSnapshotPool, SnapshotsAreMadeHeldReleasedClonedAndRolledBack) {
    const std::string file = mountpoint() + "/file";
    write_file(file, "one");
    CZfsSnapshot::Create(dataset(), "s1");
    CZfsSnapshot::Create(dataset(), "s2");
    EXPECT_EQ(zfs_output({"list", "-H", "-t", "snapshot", "-o", "name", "-r", dataset()}),
              dataset() + "@s1\n" + dataset() + "@s2\n");

    EXPECT_EQ(CZfsSnapshot::GetHolds(dataset(), "s1"), strings_t{});
    CZfsSnapshot::Hold("kavor tag", dataset(), "s1");
    EXPECT_EQ(CZfsSnapshot::GetHolds(dataset(), "s1"), strings_t{"kavor tag"});
    CZfsSnapshot::Release("kavor tag", dataset(), "s1");
    EXPECT_EQ(CZfsSnapshot::GetHolds(dataset(), "s1"), strings_t{});

    const std::string clone = dataset() + "/clone";
    CZfsSnapshot::Clone(dataset(), "s1", clone);
    EXPECT_EQ(zfs_output({"get", "-H", "-o", "value", "origin", clone}), dataset() + "@s1\n");

    CZfsSnapshot::Remove(dataset(), "s2");
    write_file(file, "two");
    CZfsSnapshot::Rollback(dataset(), "s1");
    EXPECT_EQ(read_file(file), "one");
}

TEST_F(ZfsSnapshotPool, OperationsOnAMissingSnapshotNameItInTheirContext) {
    EXPECT_EQ(
        what_of<CZfsException>([&] { CZfsSnapshot::Remove(dataset(), "s"); }),
        "cannot open '" + dataset() +
            "@s': dataset does not exist\nFailed to open ZFS snapshot.\nFailed to remove ZFS snapshot [s] "
            "from the dataset [" +
            dataset() + "].");
    const std::string holds = what_of<CZfsException>([&] { CZfsSnapshot::GetHolds(dataset(), "s"); });
    EXPECT_NE(
        holds.find("\nFailed to open ZFS snapshot.\nFailed to get holds for ZFS snapshot [s], dataset [" +
                   dataset() + "]."),
        std::string::npos)
        << holds;
    const std::string rollback = what_of([&] { CZfsSnapshot::Rollback(dataset(), "s"); });
    EXPECT_NE(rollback.find("\nFailed to rollback ZFS snapshot [s] for the dataset [" + dataset() + "]."),
              std::string::npos)
        << rollback;
    CZfsSnapshot::Create(dataset(), "s");
    const std::string twice = what_of<CZfsException>([&] { CZfsSnapshot::Create(dataset(), "s"); });
    EXPECT_NE(twice.find("\nFailed to create ZFS snapshot [s] in the dataset [" + dataset() + "]."),
              std::string::npos)
        << twice;
}

TEST_F(ZfsSnapshotPool, FullAndIncrementalSendsCopyTheFilesAndTheirEstimate) {
    // zfs-fuse does not drop the kernel's cache of a received file system, so what was looked up
    // after the full send (a file, or a file not yet there) does not change with the increment.
    write_file(mountpoint() + "/first", "one");
    CZfsSnapshot::Create(dataset(), "s1");
    write_file(mountpoint() + "/second", "two");
    CZfsSnapshot::Create(dataset(), "s2");
    const std::string copy = dataset() + "/copy";

    const auto full = CZfsSnapshot::SendSnapshot(dataset(), "s1", "", copy, false);
    EXPECT_EQ(final_status(full), SSessionStatus::Finished);
    const auto full_send = boost::dynamic_pointer_cast<CSnapshotSendSession>(full);
    EXPECT_EQ(full_send->GetStatistics().first, CZfsSnapshot::EstimateSendSize(dataset(), "s1", ""));
    EXPECT_EQ(read_file(mountpoint_of(copy) + "/first"), "one");

    const auto incremental = CZfsSnapshot::SendSnapshot(dataset(), "s1", "s2", copy, true);
    EXPECT_EQ(final_status(incremental), SSessionStatus::Finished);
    const auto incremental_send = boost::dynamic_pointer_cast<CSnapshotSendSession>(incremental);
    EXPECT_EQ(incremental_send->GetStatistics().first, CZfsSnapshot::EstimateSendSize(dataset(), "s1", "s2"));
    EXPECT_EQ(read_file(mountpoint_of(copy) + "/first"), "one");
    EXPECT_EQ(read_file(mountpoint_of(copy) + "/second"), "two");

    // Into a file system that exists, without force: the receive refuses.
    const std::string existing = dataset() + "/existing";
    ASSERT_TRUE(zfs({"create", existing}));
    const auto refused = CZfsSnapshot::SendSnapshot(dataset(), "s1", "", existing, false);
    EXPECT_EQ(final_status(refused), SSessionStatus::Failed);

    for (const auto& session : {full, incremental, refused}) {
        EXPECT_EQ(SessionList::Instance().Find(session->GetId()), session);
    }
    const auto listed = SessionList::Instance().List();
    EXPECT_GE(listed.size(), 3u);
}

TEST_F(ZfsSnapshotPool, ATargetNameThatLooksLikeShellTextIsOneWord) {
    test_support::temp_folder_t folder("kavor zfs quote");
    CZfsSnapshot::Create(dataset(), "s");
    const std::string target = dataset() + "/t'; touch '" + folder.path() + "/x'; '";
    const auto session = CZfsSnapshot::SendSnapshot(dataset(), "s", "", target, false);
    EXPECT_EQ(final_status(session), SSessionStatus::Failed);
    EXPECT_FALSE(exists(folder.path() + "/x"));
}

TEST_F(ZfsSnapshotPool, StopOfARunningSendEndsItsWholePipelineAndTheSessionFails) {
    // Enough data that the stream is still on its way when the size line has come.
    ASSERT_EQ(std::system(("head -c 24M /dev/urandom > '" + mountpoint() + "/big'").c_str()), 0);
    CZfsSnapshot::Create(dataset(), "s");
    const auto session = CZfsSnapshot::SendSnapshot(dataset(), "s", "", dataset() + "/copy", false);
    const auto send = boost::dynamic_pointer_cast<CSnapshotSendSession>(session);
    ASSERT_TRUE(eventually([&] { return send->GetStatistics().first > 0; }));
    EXPECT_EQ(session->GetStatus(), SSessionStatus::Running);
    EXPECT_FALSE(processes_naming(dataset() + "@s").empty());
    session->Stop();
    EXPECT_EQ(session->GetStatus(), SSessionStatus::Failed);
    EXPECT_TRUE(eventually([&] { return processes_naming(dataset() + "@s").empty(); }));
    EXPECT_TRUE(eventually([&] { return processes_naming(dataset() + "/copy").empty(); }));
}

}  // namespace
}  // namespace zfssupport
