// What the storage manager's sandbox tests share: their fixture (the real agents at
// "/opt/kavor/tpx" in the sandbox, a zfs-fuse pool made there, the database and the agents' logs
// in the test's folder, the NFS agent exporting with Debian's exportfs on the sandbox's private
// table, where client hosts host1 to host4 resolve), the reading of the export table, and the
// shares' rule with the failing-step table that checks it.
//
//   class RemovalSandboxTest : public test_support::StorageRuleSandboxTest {};
//   TEST_F(RemovalSandboxTest, ...) {
//       SKIP_WITHOUT_NFS_AGENT();
//       if (!inside()) return;
//       storage::CreateShare(..., mount("s1"), ...);          // below the folder with a blank
//       storage::CreateShare(..., plain("s2"), ...);          // below a folder without one
//       EXPECT_EQ(rule_breaches(database_path(), pool().name(), {folder()}, true), "");
//   }
#pragma once

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/text/string_split.h"
#include "platform/zfs/mount_table.h"
#include "platform/zfs/tool_runner.h"
#include "service/database/datasets_table.h"
#include "service/database/share_operations_table.h"
#include "service/database/shares_table.h"
#include "service/database/snapshots_table.h"
#include "service/storage/operation_record.h"
#include "service/storage/share_lock.h"
#include "service/storage/storage_manager.h"
#include "service/storage/storage_sync.h"
#include "service/tests/agent_fault_gate.h"
#include "service/tests/agents_sandbox_test.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace test_support {

using names_t = std::vector<std::string>;

const int64_t kDay = 86400;

inline util::CDateTime at(int64_t seconds) {
    return util::CDateTime::FromUnixTime(static_cast<time_t>(seconds));
}

inline bool zfs_exists(const std::string& name) {
    return zfsstandin::run_tool(zfsstandin::kRealZfs, {"list", "-H", "-o", "name", name}).succeeded();
}

inline names_t row_names(const std::vector<SSnapshotInfo>& rows) {
    names_t names;
    for (const SSnapshotInfo& row : rows) {
        names.push_back(row.snapshot);
    }
    return names;
}

// exportfs's list of the running export table: one "<path>  <client>(<options>)" line per client.
inline std::string exports() {
    return zfsstandin::run_tool("/usr/sbin/exportfs", {"-s"}).out;
}

// A path as exportfs prints it: blanks as "\\040".
inline std::string listed(const std::string& path) {
    std::string text;
    for (const char c : path) {
        text += c == ' ' ? std::string("\\040") : std::string(1, c);
    }
    return text;
}

inline bool exported_to(const std::string& path, const std::string& client) {
    return exports().find(listed(path) + "  " + client + "(") != std::string::npos;
}

inline bool exported_at_all(const std::string& path) {
    return exports().find(listed(path) + "  ") != std::string::npos;
}

class StorageRuleSandboxTest : public AgentsSandboxTest {
protected:
    // The sends of the tables poll their sessions often: each step's call waits for one.
    void SetUp() override {
        AgentsSandboxTest::SetUp();
        storage::SetSendPollInterval(50);
    }
    void TearDown() override {
        storage::SetSendPollInterval(1000);
        AgentsSandboxTest::TearDown();
    }

    static bool has_nfs_agent() {
#ifdef KAVOR_NFS_AGENT
        return true;
#else
        return false;
#endif
    }

    // A mount point below the test's folder (whose name has a blank), below the sandbox's
    // TMPDIR, where zfs-fuse's mounts show.
    std::string mount(const std::string& name) const {
        return folder() + "/" + name;
    }
    // A mount point below a folder whose path has no blank: zfs-fuse unshares such a path when it
    // unmounts the dataset there (it does not match paths with blanks).
    std::string plain(const std::string& name) {
        if (!plain_) {
            plain_ = std::make_unique<temp_folder_t>("kavor-plain");
        }
        return plain_->path() + "/" + name;
    }

    // A dataset with its row, as CreateShare makes it, and a share row that names it, without
    // an export.
    SDatasetInfo dataset_with_share(const std::string& dataset) {
        const SDatasetInfo record = storage::CreateDatasetForShare(
            dataset, boost::none, boost::none, mount(dataset.substr(pool().name().size() + 1)));
        database::StoreShare(SShareInfo(guid::guid_t::Create(), dataset, dataset, record.mountPoint, "host1",
                                        "off", false, "", true),
                             database_path());
        return record;
    }

    // The share "<pool>/source" that snapshots come from, exported to two hosts, with its backup
    // b1 of a file holding "in b1".
    std::string source_share() {
        const std::string source = pool().name() + "/source";
        storage::CreateShare(source, source, {"host1", "host2"}, boost::none, boost::none, mount("source"),
                             "", true, true);
        write(mount("source") + "/file", "in b1");
        backup(source, source, "b1", now_ - kDay);
        return source;
    }

    SSnapshotInfo backup(const std::string& share, const std::string& zfsDataset, const std::string& name,
                         int64_t created) {
        boost::optional<SSnapshotInfo> row;
        const SSessionInfo session =
            storage::CreateSnapshot(share, zfsDataset, name, row, [=] { return at(created); });
        EXPECT_TRUE(session.isSucceeded) << session.errorMessage;
        EXPECT_TRUE(row);
        return row ? *row
                   : SSnapshotInfo(name, share, zfsDataset, at(created), at(created), 0, 0, 0,
                                   ESnapshotStatus::NotSync);
    }

    void write(const std::string& path, const std::string& text) {
        std::ofstream(path) << text;
    }

    const int64_t now_ = 1800000000;  // 2027-01-15 08:00:00 UTC

private:
    std::unique_ptr<temp_folder_t> plain_;
};

#define SKIP_WITHOUT_NFS_AGENT()                                    \
    if (!has_nfs_agent()) {                                         \
        GTEST_SKIP() << "the NFS agent kavornfsagent is not built"; \
    }

// ---- The shares' rule -----------------------------------------------------------------------

// Paths and their client hosts.
using clients_t = std::map<std::string, std::set<std::string>>;

inline bool below_any(const std::string& path, const std::vector<std::string>& under) {
    for (const std::string& prefix : under) {
        if (path.compare(0, prefix.size(), prefix) == 0) {
            return true;
        }
    }
    return false;
}

inline clients_t running_exports_below(const std::vector<std::string>& under) {
    clients_t served;
    std::istringstream lines(exports());
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string path;
        std::string client;
        words >> path;
        // exportfs prints a blank as "\040".
        for (std::string::size_type at = path.find("\\040"); at != std::string::npos;
             at = path.find("\\040", at + 1)) {
            path.replace(at, 4, " ");
        }
        if (!below_any(path, under)) {
            continue;
        }
        while (words >> client) {
            served[path].insert(client.substr(0, client.find('(')));
        }
    }
    return served;
}

inline clients_t exports_file_below(const std::vector<std::string>& under) {
    clients_t listed_there;
    std::istringstream lines(read_file("/etc/exports"));
    std::string line;
    while (std::getline(lines, line)) {
        std::string path;
        std::string rest;
        if (!line.empty() && line[0] == '"') {
            path = line.substr(1, line.find('"', 1) - 1);
            rest = line.substr(line.find('"', 1) + 1);
        } else {
            path = line.substr(0, line.find(' '));
            rest = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' '));
        }
        if (!below_any(path, under)) {
            continue;
        }
        std::istringstream words(rest);
        std::string client;
        while (words >> client) {
            listed_there[path].insert(client.substr(0, client.find('(')));
        }
    }
    return listed_there;
}

// What ZFS says of the dataset's mount point and whether it is mounted: "<path>\nyes\n".
inline std::string mounted_at(const std::string& dataset) {
    return zfsstandin::run_tool(zfsstandin::kRealZfs,
                                {"get", "-H", "-o", "value", "mountpoint,mounted", dataset})
        .out;
}

// Whether the kernel's mount table has `dataset` on top at `folder` (the last mount there).
inline bool mount_table_has(const std::string& dataset, const std::string& folder) {
    std::string top;
    for (const zfsstandin::mount_entry_t& entry : zfsstandin::read_zfs_mounts()) {
        if (zfsstandin::normal_folder(entry.folder) == folder) {
            top = entry.source;
        }
    }
    return top == dataset;
}

inline bool in_pool(const std::string& name, const std::string& pool) {
    return name == pool || name.compare(0, pool.size() + 1, pool + "/") == 0;
}

// The pool's file systems and snapshots as one `zfs list` gives them, read once per check.
struct zfs_view_t {
    explicit zfs_view_t(const std::string& pool) {
        std::istringstream lines(
            zfsstandin::run_tool(zfsstandin::kRealZfs, {"list", "-H", "-o", "name,type,mountpoint,mounted",
                                                        "-t", "all", "-r", pool})
                .out);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string name;
            std::string type;
            std::string mountpoint;
            std::string mounted;
            std::getline(fields, name, '\t');
            std::getline(fields, type, '\t');
            std::getline(fields, mountpoint, '\t');
            std::getline(fields, mounted, '\t');
            if (type == "snapshot") {
                snapshots.push_back(name);
            } else {
                filesystems.push_back(name);
                mounted_at[name] = mountpoint + "\n" + mounted + "\n";
            }
        }
    }
    // As the free function mounted_at says it.
    std::string mounted(const std::string& dataset) const {
        const auto found = mounted_at.find(dataset);
        return found == mounted_at.end() ? test_support::mounted_at(dataset) : found->second;
    }
    names_t filesystems;
    names_t snapshots;
    std::map<std::string, std::string> mounted_at;
};

// The rows of the pool's datasets and snapshots that name what ZFS does not have, one text each.
inline std::string rows_naming_what_zfs_lacks(const std::string& db, const std::string& pool,
                                              const zfs_view_t& zfs) {
    std::string breaches;
    for (const SDatasetInfo& row : database::LoadDatasets(db)) {
        if (in_pool(row.dataset, pool) &&
            std::find(zfs.filesystems.begin(), zfs.filesystems.end(), row.dataset) == zfs.filesystems.end()) {
            breaches += "the Datasets row of " + row.dataset + " names a dataset ZFS does not have\n";
        }
    }
    for (const SSnapshotInfo& row : database::LoadAllSnapshots(db)) {
        const std::string name = row.zfsDataset + "@" + row.snapshot;
        if (in_pool(row.zfsDataset, pool) &&
            std::find(zfs.snapshots.begin(), zfs.snapshots.end(), name) == zfs.snapshots.end()) {
            breaches += "the Snapshots row of " + name + " names a snapshot ZFS does not have\n";
        }
    }
    return breaches;
}

inline std::string rows_naming_what_zfs_lacks(const std::string& db, const std::string& pool) {
    return rows_naming_what_zfs_lacks(db, pool, zfs_view_t(pool));
}

// What the shares' rule says of this test's shares, exports (below the `under` folders) and
// datasets (in `pool`), as one text per breach; empty when it holds. Always: every export is at a
// share row's mount point, to that row's hosts exactly, over the row's dataset mounted there (in
// ZFS and in the mount table), /etc/exports says the same as the running table, and each mount of
// the pool's datasets in the mount table is one ZFS keeps at the dataset's mount point. After a call
// that completed, also: every share is exported at its row's mount point over its dataset, its
// dataset's row names that mount point; every dataset of the pool has a row and every Datasets row
// of the pool names a dataset ZFS has; every snapshot of the pool has exactly one row and every
// Snapshots row of the pool names a snapshot ZFS has.
inline std::string rule_breaches(const std::string& db, const std::string& pool,
                                 const std::vector<std::string>& under, bool completed) {
    std::string breaches;
    const zfs_view_t zfs(pool);
    const clients_t served = running_exports_below(under);
    if (exports_file_below(under) != served) {
        breaches += "/etc/exports differs from the running table\n";
    }
    const std::vector<SShareInfo> shares = database::LoadShares(db);
    for (const auto& export_point : served) {
        bool named = false;
        for (const SShareInfo& share : shares) {
            if (share.mountPoint != export_point.first) {
                continue;
            }
            named = true;
            std::vector<std::string> hosts;
            util::str_split_nocase(share.host, ",", hosts);
            if (std::set<std::string>(hosts.begin(), hosts.end()) != export_point.second) {
                breaches +=
                    export_point.first + " is not exported to the hosts of share " + share.dataset + "\n";
            }
            if (zfs.mounted(share.zfsDataset) != share.mountPoint + "\nyes\n" ||
                !mount_table_has(share.zfsDataset, share.mountPoint)) {
                breaches +=
                    export_point.first + " is exported without the dataset of share " + share.dataset + "\n";
            }
        }
        if (!named) {
            breaches += export_point.first + " is exported but no share row names it\n";
        }
    }
    // Each mount of the pool's datasets is the one ZFS keeps at the dataset's mount point; a second
    // one of a dataset at the same folder, or one of a dataset that is gone, would refuse its
    // destroy ("dataset is busy") and its forced receive.
    std::set<std::string> mounts;
    for (const zfsstandin::mount_entry_t& entry : zfsstandin::read_zfs_mounts()) {
        if (!in_pool(entry.source, pool)) {
            continue;
        }
        const std::string folder = zfsstandin::normal_folder(entry.folder);
        if (!mounts.insert(entry.source + " at " + folder).second) {
            breaches += "dataset " + entry.source + " is mounted twice at " + folder + "\n";
        } else if (zfs.mounted(entry.source) != folder + "\nyes\n") {
            breaches += "dataset " + entry.source + " is mounted at " + folder + " where ZFS says " +
                        zfs.mounted(entry.source) + "\n";
        }
    }
    if (!completed) {
        return breaches;
    }
    for (const SShareInfo& share : shares) {
        if (served.count(share.mountPoint) == 0) {
            breaches += "share " + share.dataset + " is not exported at " + share.mountPoint + "\n";
        }
        if (zfs.mounted(share.zfsDataset) != share.mountPoint + "\nyes\n" ||
            !mount_table_has(share.zfsDataset, share.mountPoint)) {
            breaches += "share " + share.dataset + ": its dataset is not mounted at its mount point\n";
        }
        const boost::optional<SDatasetInfo> row = database::LoadDataset(share.zfsDataset, db);
        if (!row || row->mountPoint != share.mountPoint) {
            breaches += "share " + share.dataset + ": the Datasets row does not name its mount point\n";
        }
    }
    for (const std::string& name : zfs.filesystems) {
        if (name != pool && !database::LoadDataset(name, db)) {
            breaches += "dataset " + name + " has no row\n";
        }
    }
    breaches += rows_naming_what_zfs_lacks(db, pool, zfs);
    std::map<std::string, int> rows;
    for (const SSnapshotInfo& row : database::LoadAllSnapshots(db)) {
        if (in_pool(row.zfsDataset, pool)) {
            ++rows[row.zfsDataset + "@" + row.snapshot];
        }
    }
    for (const std::string& name : zfs.snapshots) {
        const auto found = rows.find(name);
        if (found == rows.end()) {
            breaches += "snapshot " + name + " has no row\n";
        } else if (found->second != 1) {
            breaches += "snapshot " + name + " has " + std::to_string(found->second) + " rows\n";
        }
    }
    return breaches;
}

// One operation of the failing-step tables.
struct failing_call_t {
    // Runs the call; false when it reported a failure without throwing.
    std::function<bool()> call;
    // Back to where the call starts from, once it completed.
    std::function<void()> reset;
    // Whether a call that failed has recorded its work already, so that a repeat may be refused.
    std::function<bool()> recorded = [] { return false; };
    // Whether also a call that failed leaves no Datasets or Snapshots row naming what ZFS lacks (a
    // removal deletes each row as it destroys what it names).
    bool rows_name_only_what_zfs_has = false;
};

// Where the table fails a step: before the agent gets a command, after it ran the command (its
// reply lost), or at a database step.
const std::vector<std::string> kEveryFailingStep = {"before", "after", "database"};

// Runs `operation` once for every step that calls an agent (failed before and after the agent
// did it, as `whens` says) and every database step, with that one step failing: after the
// failure the rule holds as far as a failed call promises, and the same call repeated completes
// it. Exports are checked below the `under` folders.
inline void expect_every_failing_step_keeps_the_rule(
    const failing_call_t& operation, const std::string& db, const std::string& pool,
    const std::vector<std::string>& under, const std::string& folder,
    const std::vector<std::string>& whens = kEveryFailingStep, size_t least_points = 7) {
    ASSERT_EQ(rule_breaches(db, pool, under, true), "");
    agent_fault_gate_t gate(folder);
    size_t points = 0;
    for (const std::string& when : whens) {
        for (int step = 1;; ++step) {
            SCOPED_TRACE(when + " step " + std::to_string(step));
            gate.clear();
            if (when == "database") {
                gate.fail_database_step(step);
            } else {
                gate.fail(when, "*", step);
            }
            bool succeeded = false;
            const std::string failure = what_of([&] { succeeded = operation.call(); });
            const std::vector<std::string> commands = gate.commands();
            const bool hit = when == "database" ? gate.database_steps() >= step
                                                : commands.size() >= static_cast<size_t>(step);
            const bool threw = failure != "<nothing thrown>";
            gate.clear();
            if (!hit) {
                EXPECT_FALSE(threw) << failure;
                EXPECT_TRUE(succeeded);
                EXPECT_EQ(rule_breaches(db, pool, under, true), "");
                operation.reset();
                break;
            }
            ++points;
            // Which command failed tells a reader of a failure where the call stood.
            SCOPED_TRACE(when == "database" ? std::string("a database step")
                                            : "the command " + commands[step - 1]);
            if (threw) {
                const std::string cause = when == "database" ? std::string("database is locked")
                                                             : injected_failure(commands[step - 1]);
                EXPECT_NE(failure.find(cause), std::string::npos) << failure;
            }
            EXPECT_EQ(rule_breaches(db, pool, under, !threw && succeeded), "");
            if (operation.rows_name_only_what_zfs_has) {
                EXPECT_EQ(rows_naming_what_zfs_lacks(db, pool), "");
            }
            const bool recorded = operation.recorded();
            bool again = false;
            EXPECT_EQ(what_of([&] { again = operation.call(); }), "<nothing thrown>");
            EXPECT_TRUE(again || recorded);
            EXPECT_EQ(rule_breaches(db, pool, under, true), "");
            operation.reset();
            ASSERT_EQ(rule_breaches(db, pool, under, true), "");
        }
    }
    EXPECT_GE(points, least_points);
}

// ---- Two calls at once ---------------------------------------------------------------------

// What two interleaved calls gave: each one's failure text ("<nothing thrown>" when it ended well).
struct interleaved_t {
    std::string first;
    std::string second;
};

// Runs `first` on this thread and, at its first database step for which `pause_at(step)` says so
// (counted from 1), `second` on a thread of its own; `first` goes on once `second` has ended or
// waits for a name `first` holds.
inline interleaved_t interleave_at_database_step(const std::function<void()>& first,
                                                 const std::function<bool(int step)>& pause_at,
                                                 const std::function<void()>& second) {
    std::mutex mutex;
    std::condition_variable changed;
    bool second_ended = false;
    bool second_waits = false;
    std::string second_failure;
    std::thread other;
    const std::thread::id first_thread = std::this_thread::get_id();
    int steps = 0;
    storage::set_share_wait_hook([&](const std::string&) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            second_waits = true;
        }
        changed.notify_all();
    });
    storage::SetDatabaseStepHook([&](const std::string&) {
        if (std::this_thread::get_id() != first_thread || other.joinable() || !pause_at(++steps)) {
            return;
        }
        other = std::thread([&] {
            const std::string failure = what_of(second);
            {
                std::lock_guard<std::mutex> lock(mutex);
                second_failure = failure;
                second_ended = true;
            }
            changed.notify_all();
        });
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return second_ended || second_waits; });
    });
    const std::string first_failure = what_of(first);
    if (other.joinable()) {
        other.join();
    }
    storage::SetDatabaseStepHook({});
    storage::set_share_wait_hook({});
    EXPECT_GT(steps, 0);
    return {first_failure, second_failure};
}

// The failing-step tables run once per kind of failure (each well within the ZFS tests' time):
// TEST_P over kEveryFailingStep, named after it.
inline std::string failing_step_name(const ::testing::TestParamInfo<std::string>& info) {
    return info.param;
}

// ---- The service killed between two steps -------------------------------------------------

// The processes of this sandbox whose command line holds `text`.
inline std::vector<pid_t> processes_with(const std::string& text) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return found;
    }
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0 || pid == ::getpid()) {
            continue;
        }
        std::string line = read_file(std::string("/proc/") + entry->d_name + "/cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (line.find(text) != std::string::npos) {
            found.push_back(pid);
        }
    }
    ::closedir(proc);
    return found;
}

// Waits for the end of every process whose command line holds `text` (the pool's name: the tools
// an agent runs on it, a send's pipeline, which goes on when its agent or its service is killed).
inline void wait_for_the_end_of(const std::string& text) {
    for (std::vector<pid_t> running = processes_with(text); !running.empty();
         running = processes_with(text)) {
        for (const pid_t pid : running) {
            const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
            if (fd < 0) {
                continue;  // gone meanwhile
            }
            pollfd ended{fd, POLLIN, 0};
            ::poll(&ended, 1, -1);
            ::close(fd);
        }
    }
}

// One operation of the kill tables, run by kavor-storage-call in a process of its own.
struct killed_call_t {
    std::vector<std::string> arguments;  // the method and its arguments for kavor-storage-call
    // The same call in this process, as the central server repeats it, after the start-up work;
    // false when it reported a failure without throwing.
    std::function<bool()> repeat;
    // Back to where the call starts from, once it completed.
    std::function<void()> reset;
    // Whether the call's work is recorded as done, so that a repeat may be refused.
    std::function<bool()> recorded = [] { return false; };
    // Before the repeat, and after it with the commands the repeat sent the agents.
    std::function<void()> before_repeat = [] {};
    std::function<void(const std::vector<std::string>& commands)> repeated =
        [](const std::vector<std::string>&) {};
};

// The service's start-up work on the shares, as the service process runs it after a kill: the
// records of unfinished operations completed, then the synchronisation with ZFS.
inline void start_up_work() {
    storage::complete_unfinished_operations();
    storage::SyncWithZfs();
}

// Runs `call` in a process of its own once for every step that calls an agent (killed with
// SIGKILL before the agent got the command, and after it ran it) and every database step (killed
// just before it), as `whens` says, then, once the killed process's agents have ended, the
// service's start-up work in this process: after it the rule holds in full before any repeat and
// no record is left; the same call repeated then completes. Exports are checked below `under`.
inline void expect_every_kill_keeps_the_rule_after_the_start(const killed_call_t& call, const std::string& db,
                                                             const std::string& pool,
                                                             const std::vector<std::string>& under,
                                                             const std::string& folder,
                                                             const std::vector<std::string>& whens,
                                                             size_t least_points) {
    ASSERT_EQ(rule_breaches(db, pool, under, true), "");
    agent_fault_gate_t gate(folder);
    size_t points = 0;
    for (const std::string& when : whens) {
        for (int step = 1;; ++step) {
            SCOPED_TRACE(when + " step " + std::to_string(step));
            gate.clear();
            std::vector<std::string> arguments{folder + "/KavorTpxConfig"};
            if (when == "database") {
                arguments.insert(arguments.end(), {"--kill-at-database-step", std::to_string(step)});
            } else {
                gate.kill_service(when, "*", step);
            }
            arguments.insert(arguments.end(), call.arguments.begin(), call.arguments.end());
            const zfsstandin::tool_result_t run = zfsstandin::run_tool(KAVOR_STORAGE_CALL, arguments);
            const std::vector<std::string> commands = gate.commands();
            gate.clear();
            // A restart comes after the killed process's agents have done what they were doing
            // (a send's pipeline runs to its end); they are idle then, and go.
            wait_for_the_end_of(pool);
            gate.end_agents();
            if (run.status.signal != SIGKILL) {
                // Past the call's last step: it ran to its end.
                EXPECT_TRUE(run.succeeded()) << run.error_text();
                EXPECT_EQ(rule_breaches(db, pool, under, true), "");
                call.reset();
                break;
            }
            ++points;
            SCOPED_TRACE(when == "database" || commands.size() < static_cast<size_t>(step)
                             ? std::string("a database step")
                             : "the command " + commands[step - 1]);
            start_up_work();
            EXPECT_EQ(rule_breaches(db, pool, under, true), "");
            EXPECT_TRUE(database::load_share_operations(db).empty());
            const bool recorded = call.recorded();
            call.before_repeat();
            bool again = false;
            EXPECT_EQ(what_of([&] { again = call.repeat(); }), "<nothing thrown>");
            call.repeated(gate.commands());
            gate.clear();
            EXPECT_TRUE(again || recorded);
            EXPECT_EQ(rule_breaches(db, pool, under, true), "");
            call.reset();
            ASSERT_EQ(rule_breaches(db, pool, under, true), "");
        }
    }
    EXPECT_GE(points, least_points);
}

}  // namespace test_support
