// kavorzfsagent as a real child on a real zfs-fuse pool: each of its methods with valid
// arguments, the answer it writes and the effect in ZFS, checked with the zfs and zpool tools.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "agents/zfs/tests/zfs_agent_child.h"
#include "platform/zfs/tool_output.h"
#include "platform/zfs/tool_runner.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zfs_test_environment.h"
#include "tests/support/zfs_test_pool.h"

namespace {

using test_support::args_builder_t;
using test_support::contains;
using test_support::zfs_agent_child_t;

const std::vector<std::string> kEmptySuccess{"Invoke", "<MTLCommandResult result=\"true\" exception=\"\" />",
                                             "<MTLCommandArgs />"};

std::string zfs_value(const std::string& property, const std::string& dataset) {
    const auto got = zfsstandin::run_tool("/sbin/zfs", {"get", "-H", "-o", "value", property, dataset});
    EXPECT_TRUE(got.succeeded()) << got.error_text();
    const auto lines = zfsstandin::split_lines(got.out);
    return lines.empty() ? std::string() : lines[0];
}

bool zfs_exists(const std::string& name) {
    return zfsstandin::run_tool("/sbin/zfs", {"list", "-H", "-t", "all", "-o", "name", name}).succeeded();
}

// A field of the mount table with its octal escapes ("\040" for a blank) undone.
std::string unescaped(const std::string& field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            text += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

// The directories where the mount table shows `dataset`.
std::vector<std::string> mounts_of(const std::string& dataset) {
    std::ifstream table("/proc/mounts");
    std::vector<std::string> dirs;
    std::string source, dir, rest;
    while (table >> source >> dir && std::getline(table, rest)) {
        if (unescaped(source) == dataset) {
            dirs.push_back(unescaped(dir));
        }
    }
    return dirs;
}

std::vector<std::string> names_of(const mtl::CMTLCommandArgs::args_vector_ptr_t& records) {
    std::vector<std::string> names;
    for (const auto& record : *records) {
        names.push_back(record->GetString("name"));
    }
    return names;
}

std::string failure_of(const zfs_agent_child_t::answer_t& answer) {
    EXPECT_TRUE(answer.result->IsFailed());
    return answer.result->GetException();
}

void expect_succeeded(const zfs_agent_child_t::answer_t& answer) {
    EXPECT_FALSE(answer.result->IsFailed()) << answer.result->GetException();
}

// Each part of `parts` in `text`, in this order.
void expect_in_order(const std::string& text, const std::vector<std::string>& parts) {
    size_t at = 0;
    for (const std::string& part : parts) {
        const size_t found = text.find(part, at);
        EXPECT_NE(found, std::string::npos) << "\"" << part << "\" in order in:\n" << text;
        at = found == std::string::npos ? at : found + part.size();
    }
}

// One pool for the whole executable (zfs-fuse takes seconds to make one): a mirror of two files,
// made by the first test and destroyed after the last; each test works in a file system of its
// own below it and starts an agent of its own. The executable runs as one CTest test.
class ZfsAgentPoolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto& zfs = test_support::zfs_test_environment_t::get();
        if (!zfs.is_available()) {
            return;
        }
        turn_ = zfs.lock_test_turn();
        folder_ = new test_support::temp_folder_t("kavor zfs test." + std::to_string(::getpid()));
        test_support::zfs_test_pool_t::options_t mirrored;
        mirrored.devices = 2;
        mirrored.mirror = true;
        pool_ = new test_support::zfs_test_pool_t(folder_->path(), mirrored);
    }
    static void TearDownTestSuite() {
        delete pool_;
        pool_ = nullptr;
        delete folder_;
        folder_ = nullptr;
        if (turn_ >= 0) {
            ::close(turn_);
            turn_ = -1;
        }
    }

    void SetUp() override {
        const auto& zfs = test_support::zfs_test_environment_t::get();
        if (zfs.is_fixture_fault()) {
            FAIL() << zfs.unavailable_reason();
        }
        if (!zfs.is_available()) {
            GTEST_SKIP() << zfs.unavailable_reason();
        }
        ASSERT_NE(pool_, nullptr);
        own_ = pool_->name() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        test_folder_ =
            folder_->path() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(::mkdir(test_folder_.c_str(), 0700), 0);
        agent_ = std::make_unique<zfs_agent_child_t>();
        agent_->start_session();
    }
    void TearDown() override { agent_.reset(); }

    zfs_agent_child_t& agent() { return *agent_; }
    test_support::zfs_test_pool_t& pool() { return *pool_; }
    // A folder of the test's own.
    const std::string& folder() const { return test_folder_; }
    // A name below the pool that belongs to this test.
    std::string dataset(const std::string& name) const { return own_ + " " + name; }

private:
    static int turn_;
    static test_support::temp_folder_t* folder_;
    static test_support::zfs_test_pool_t* pool_;
    std::string own_;
    std::string test_folder_;
    std::unique_ptr<zfs_agent_child_t> agent_;
};

int ZfsAgentPoolTest::turn_ = -1;
test_support::temp_folder_t* ZfsAgentPoolTest::folder_ = nullptr;
test_support::zfs_test_pool_t* ZfsAgentPoolTest::pool_ = nullptr;

TEST_F(ZfsAgentPoolTest, ListsCreatesAndDestroysPools) {
    const auto listed = agent().call("listpools", args_builder_t(), "ZFS");
    expect_succeeded(listed);
    const auto pools = listed.args().GetMtlArgsArray("pools");
    const auto ours = std::find_if(pools->begin(), pools->end(), [&](const auto& record) {
        return record->GetString("name") == pool().name();
    });
    ASSERT_NE(ours, pools->end());
    // The leaves of the mirror, nothing for the mirror itself.
    EXPECT_EQ(*(*ours)->GetStringArray("devices"), pool().devices());
    EXPECT_GT((*ours)->GetUInt64("capacity"), 0u);
    EXPECT_GT((*ours)->GetUInt64("freeSize"), 0u);
    EXPECT_TRUE(contains(agent().log(), "zfsagent | Found ZFS pool with name [" + pool().name() + "].\n"));

    // A pool of the fixture's pattern, so that a crashed test leaves nothing behind.
    const std::string name = "kvt_" + std::to_string(::getpid()) + "_agent";
    const std::string device = folder() + "/extra device";
    std::ofstream(device).close();
    ASSERT_EQ(::truncate(device.c_str(), 128 << 20), 0);
    EXPECT_EQ(agent()
                  .call("CreatePool", args_builder_t()
                                          .str("poolName", name)
                                          .strings("poolDevices", {device})
                                          .boolean("force", false))
                  .lines,
              kEmptySuccess);
    EXPECT_TRUE(zfsstandin::run_tool("/sbin/zpool", {"list", "-H", name}).succeeded());
    EXPECT_EQ(agent().call("DestroyPool", args_builder_t().str("poolName", name)).lines, kEmptySuccess);
    EXPECT_FALSE(zfsstandin::run_tool("/sbin/zpool", {"list", "-H", name}).succeeded());
    zfsstandin::run_tool("/sbin/zpool", {"destroy", "-f", name});
    ::rmdir(("/" + name).c_str());

    expect_in_order(failure_of(agent().call("DestroyPool", args_builder_t().str("poolName", name))),
                    {name, "Failed to destroy ZFS pool [" + name + "].", "--tr:Failed to destroy ZFS pool."});
    EXPECT_EQ(
        agent().call("ListDatasets", args_builder_t().str("poolName", "no such pool")).lines,
        (std::vector<std::string>{"Invoke", "<MTLCommandResult result=\"true\" exception=\"\" />",
                                  "<MTLCommandArgs><Item key=\"datasets\" type=\"EMtlArgsArray\" value=\"\" "
                                  "/></MTLCommandArgs>"}));
    agent().exit();
}

TEST_F(ZfsAgentPoolTest, CreatesChangesMountsAndRemovesDatasets) {
    const std::string name = dataset("share one");
    EXPECT_EQ(agent().call("CreateDataset", args_builder_t().str("datasetName", name)).lines, kEmptySuccess);
    EXPECT_TRUE(zfs_exists(name));
    const auto ds = args_builder_t().str("datasetName", name);

    auto info = agent().call("GetDatasetInfo", ds);
    expect_succeeded(info);
    EXPECT_EQ(info.args().GetString("name"), name);
    EXPECT_EQ(info.args().GetString("poolName"), pool().name());
    EXPECT_FALSE(info.args().GetBoolean("isSnapshot"));
    EXPECT_EQ(info.args().GetString("compression"), "off");
    EXPECT_FALSE(info.args().GetBoolean("dedup"));
    EXPECT_FALSE(info.args().GetBoolean("encryption"));
    EXPECT_EQ(info.args().GetMtlArgs("mountpoint")->GetString("type"), "zfs");

    EXPECT_EQ(agent().call("SetDatasetCompression", args_builder_t(ds).str("compression", "gzip")).lines,
              kEmptySuccess);
    EXPECT_EQ(zfs_value("compression", name), "gzip");
    expect_in_order(
        failure_of(agent().call("SetDatasetCompression", args_builder_t(ds).str("compression", "bogus"))),
        {"compression", "Failed to set ZFS dataset property.",
         "Failed to set string value with property id. [16].", "--tr:Failed to set ZFS dataset compression.",
         "--tr:Failed to set ZFS dataset compression."});
    EXPECT_EQ(
        agent().call("SetDatasetDeduplication", args_builder_t(ds).boolean("deduplication", true)).lines,
        kEmptySuccess);
    EXPECT_EQ(zfs_value("dedup", name), "on");

    EXPECT_EQ(failure_of(agent().call("SetDatasetMountpoint",
                                      args_builder_t(ds).str("path", "/x").str("type", "ZFS"))),
              "Unknown ZFS mountpoint type: [ZFS].\n--tr:Unable to convert string to ZFS mountpoint type.\n"
              "--tr:Failed to set ZFS dataset mountpoint.");
    struct Case {
        std::string type, path, property, reported_path;
    };
    const std::string place = folder() + "/place";
    const Case cases[] = {
        {"legacy", place, "legacy", ""},
        {"zfs", place, place, place},
        // Last, so that the permanent mount below mounts afresh: zfs-fuse may call a file system
        // busy for a moment after its unmount.
        {"none", place, "none", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(
            agent()
                .call("SetDatasetMountpoint", args_builder_t(ds).str("path", c.path).str("type", c.type))
                .lines,
            kEmptySuccess);
        EXPECT_EQ(zfs_value("mountpoint", name), c.property);
        info = agent().call("GetDatasetInfo", ds);
        expect_succeeded(info);
        EXPECT_EQ(info.args().GetMtlArgs("mountpoint")->GetString("type"), c.type);
        EXPECT_EQ(info.args().GetMtlArgs("mountpoint")->GetString("path"), c.reported_path);
    }

    // Permanent: the property changes, which mounts the dataset there; no second mount.
    const std::string permanent = folder() + "/permanent";
    EXPECT_EQ(agent()
                  .call("MountDataset", args_builder_t(ds).str("path", permanent).boolean("permanent", true))
                  .lines,
              kEmptySuccess);
    EXPECT_EQ(zfs_value("mountpoint", name), permanent);
    EXPECT_EQ(mounts_of(name), (std::vector<std::string>{permanent}));

    const std::string first = folder() + "/first", second = folder() + "/second";
    for (const std::string& dir : {first, second}) {
        EXPECT_EQ(agent().call("MountDataset", args_builder_t(ds).str("path", dir)).lines, kEmptySuccess);
    }
    EXPECT_EQ(zfs_value("mountpoint", name), permanent);
    info = agent().call("GetDatasetInfo", ds);
    expect_succeeded(info);
    EXPECT_TRUE(info.args().GetBoolean("isMounted"));
    EXPECT_EQ(*info.args().GetMtlArgs("mountpoint")->GetStringArray("activeMountpoints"),
              (std::vector<std::string>{permanent, first, second}));
    EXPECT_EQ(agent().call("UnmountDataset", args_builder_t(ds).str("path", second)).lines, kEmptySuccess);
    EXPECT_EQ(mounts_of(name), (std::vector<std::string>{permanent, first}));
    EXPECT_EQ(agent().call("UnmountAllDataset", ds).lines, kEmptySuccess);
    EXPECT_EQ(mounts_of(name), std::vector<std::string>());

    EXPECT_EQ(agent().call("RemoveDataset", ds).lines, kEmptySuccess);
    EXPECT_FALSE(zfs_exists(name));
    expect_in_order(
        failure_of(agent().call("GetDatasetInfo", ds)),
        {"Cannot find ZFS dataset [" + name + "]", "Failed to create ZFS wrapper for dataset [" + name + "].",
         "--tr:Failed to get ZFS dataset info."});
    agent().exit();
}

TEST_F(ZfsAgentPoolTest, TakesHoldsClonesRollsBackSendsAndRemovesSnapshots) {
    const std::string name = dataset("data");
    expect_succeeded(agent().call("CreateDataset", args_builder_t().str("datasetName", name)));
    const auto ds = args_builder_t().str("datasetName", name);
    EXPECT_EQ(agent().call("CreateSnapshot", args_builder_t(ds).str("snapshotName", "first")).lines,
              kEmptySuccess);
    EXPECT_TRUE(zfs_exists(name + "@first"));
    expect_succeeded(agent().call("CreateSnapshot", args_builder_t(ds).str("snapshotName", "second")));

    auto listed = agent().call("ListSnapshots", ds);
    expect_succeeded(listed);
    EXPECT_EQ(*listed.args().GetStringArray("snapshots"),
              (std::vector<std::string>{name + "@first", name + "@second"}));
    EXPECT_TRUE(contains(agent().log(),
                         "Found ZFS snapshot with name [" + name + "@first] for dataset [" + name + "].\n"));
    listed = agent().call("ListSnapshots", args_builder_t().str("datasetName", name + "/none"));
    expect_succeeded(listed);
    EXPECT_TRUE(listed.args().GetStringArray("snapshots")->empty());

    const auto datasets = agent().call("ListDatasets", args_builder_t().str("poolName", pool().name()));
    expect_succeeded(datasets);
    const auto records = datasets.args().GetMtlArgsArray("datasets");
    // The root first; this test's file system before its snapshots (other tests' may lie between).
    std::vector<std::string> names = names_of(records);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], pool().name());
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&](const std::string& n) { return n.compare(0, name.size(), name) != 0; }),
                names.end());
    EXPECT_EQ(names, (std::vector<std::string>{name, name + "@first", name + "@second"}));
    for (const auto& record : *records) {
        SCOPED_TRACE(record->GetString("name"));
        EXPECT_EQ(record->Contains("mountpoint"), !record->GetBoolean("isSnapshot"));
    }

    const auto snap = args_builder_t(ds).str("snapshotName", "first");
    EXPECT_EQ(agent().call("HoldSnapshot", args_builder_t(snap).str("holdName", "keep it")).lines,
              kEmptySuccess);
    EXPECT_EQ(zfs_value("userrefs", name + "@first"), "1");
    auto holds = agent().call("ListHolds", snap);
    expect_succeeded(holds);
    EXPECT_EQ(*holds.args().GetStringArray("holds"), (std::vector<std::string>{"keep it"}));
    EXPECT_EQ(agent().call("ReleaseSnapshot", args_builder_t(snap).str("holdName", "keep it")).lines,
              kEmptySuccess);
    EXPECT_EQ(zfs_value("userrefs", name + "@first"), "0");

    const std::string clone = dataset("clone");
    EXPECT_EQ(agent()
                  .call("CloneSnapshot", args_builder_t()
                                             .str("sourceDatasetName", name)
                                             .str("snapshotName", "first")
                                             .str("targetDatasetName", clone))
                  .lines,
              kEmptySuccess);
    EXPECT_EQ(zfs_value("origin", clone), name + "@first");

    // What was written after the snapshot goes with the rollback.
    ASSERT_TRUE(zfsstandin::run_tool("/sbin/zfs", {"mount", name}).succeeded());
    const std::string written = zfs_value("mountpoint", name) + "/after the snapshot";
    std::ofstream(written) << "gone soon";
    ASSERT_EQ(::access(written.c_str(), F_OK), 0);
    EXPECT_EQ(agent().call("RollbackSnapshot", args_builder_t(ds).str("snapshotName", "second")).lines,
              kEmptySuccess);
    EXPECT_NE(::access(written.c_str(), F_OK), 0);

    const auto estimate =
        agent().call("EstimateSnapshotSending",
                     args_builder_t().str("sourceDatasetName", name).str("baseSourceSnapshotName", "first"));
    expect_succeeded(estimate);
    EXPECT_GT(estimate.args().GetUInt64("estimateBytes"), 0u);

    const std::string target = dataset("received");
    const auto sent = agent().call("SendSnapshot", args_builder_t()
                                                       .str("sourceDatasetName", name)
                                                       .str("baseSourceSnapshotName", "first")
                                                       .str("targetDatasetName", target));
    expect_succeeded(sent);
    const std::string id = sent.args().GetString("sessionId");
    EXPECT_EQ(id.size(), 36u);
    std::string status = "Running";
    // The service asks the same way, once in a while, until the send has ended.
    for (int i = 0; i < 600 && status == "Running"; ++i) {
        const auto found = agent().call("FindSession", args_builder_t().str("sessionId", id));
        expect_succeeded(found);
        EXPECT_EQ(found.args().GetString("id"), id);
        EXPECT_EQ(found.args().GetString("type"), "SnapshotSend");
        status = found.args().GetString("status");
        if (status == "Running") {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    EXPECT_EQ(status, "Finished");
    EXPECT_TRUE(zfs_exists(target + "@first"));
    const auto statistics =
        agent().call("GetSnapshotSendingStatistics", args_builder_t().str("sessionId", id));
    expect_succeeded(statistics);
    EXPECT_GT(statistics.args().GetUInt64("estimateBytes"), 0u);
    const auto sessions = agent().call("ListSessions");
    expect_succeeded(sessions);
    const auto session_records = sessions.args().GetMtlArgsArray("sessions");
    ASSERT_EQ(session_records->size(), 1u);
    EXPECT_EQ(session_records->at(0)->GetString("id"), id);
    EXPECT_EQ(session_records->at(0)->GetString("status"), "Finished");
    EXPECT_EQ(agent().call("StopSession", args_builder_t().str("sessionId", id)).lines, kEmptySuccess);

    EXPECT_EQ(agent().call("RemoveSnapshot", args_builder_t(ds).str("snapshotName", "second")).lines,
              kEmptySuccess);
    EXPECT_FALSE(zfs_exists(name + "@second"));
    agent().exit();
}

// The lines the stand-in has noted in its tool log so far: one per tool process.
size_t noted_tool_runs(const std::string& log) {
    std::ifstream file(log);
    return static_cast<size_t>(
        std::count(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>(), '\n'));
}

TEST_F(ZfsAgentPoolTest, LookUpsAndListingsStartAsManyToolsOnAFullPoolAsOnAnEmptyOne) {
    const std::string target = dataset("target");
    ASSERT_TRUE(zfsstandin::run_tool("/sbin/zfs", {"create", target}).succeeded());
    ASSERT_TRUE(zfsstandin::run_tool("/sbin/zfs", {"snapshot", target + "@only"}).succeeded());
    zfs_agent_child_t::options_t options;
    options.tool_log = folder() + "/tool runs";
    zfs_agent_child_t counted(options);
    counted.start_session();
    const auto cost = [&](const std::string& method, const mtl::CMTLCommandArgs& args) {
        const size_t before = noted_tool_runs(options.tool_log);
        expect_succeeded(counted.call(method, args));
        return noted_tool_runs(options.tool_log) - before;
    };
    const auto info = args_builder_t().str("datasetName", target);
    const auto listing = args_builder_t().str("poolName", pool().name());
    const size_t info_cost = cost("GetDatasetInfo", info);
    const size_t listing_cost = cost("ListDatasets", listing);
    EXPECT_GT(info_cost, 0u);

    // Fifty more file systems with four snapshots each (unmounted, to spare zfs-fuse the mounts).
    const std::string many = dataset("many");
    ASSERT_TRUE(zfsstandin::run_tool("/sbin/zfs", {"create", "-o", "mountpoint=none", many}).succeeded());
    for (int i = 1; i < 50; ++i) {
        ASSERT_TRUE(
            zfsstandin::run_tool("/sbin/zfs", {"create", many + "/child " + std::to_string(i)}).succeeded());
    }
    for (int i = 1; i <= 4; ++i) {
        ASSERT_TRUE(zfsstandin::run_tool("/sbin/zfs", {"snapshot", "-r", many + "@s" + std::to_string(i)})
                        .succeeded());
    }
    EXPECT_EQ(cost("GetDatasetInfo", info), info_cost);
    EXPECT_EQ(cost("ListDatasets", listing), listing_cost);
    counted.exit();
}

TEST_F(ZfsAgentPoolTest, FindsADatasetOrSnapshotByItsExactNameOnly) {
    const std::string name = dataset("exact");
    ASSERT_TRUE(zfsstandin::run_tool("/sbin/zfs", {"create", name}).succeeded());
    ASSERT_TRUE(zfsstandin::run_tool("/sbin/zfs", {"snapshot", name + "@kept"}).succeeded());

    const auto snapshot = agent().call("GetDatasetInfo", args_builder_t().str("datasetName", name + "@kept"));
    expect_succeeded(snapshot);
    EXPECT_TRUE(snapshot.args().GetBoolean("isSnapshot"));
    EXPECT_FALSE(snapshot.args().Contains("mountpoint"));
    const auto listed = agent().call("ListSnapshots", args_builder_t().str("datasetName", name));
    expect_succeeded(listed);
    EXPECT_EQ(*listed.args().GetStringArray("snapshots"), std::vector<std::string>{name + "@kept"});

    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    // Near misses, names no dataset can have, and one that would be an option to the zfs tool.
    for (const std::string& missing :
         {name + "/", upper, name + " ", name + "@gone", name + "#kept", std::string("-r"), std::string(""),
          pool().name() + "/no such dataset"}) {
        SCOPED_TRACE(missing);
        EXPECT_EQ(
            failure_of(agent().call("SetDatasetCompression",
                                    args_builder_t().str("datasetName", missing).str("compression", "on"))),
            "Cannot find ZFS dataset [" + missing + "]\nFailed to create ZFS wrapper for dataset [" +
                missing + "].\n--tr:Failed to set ZFS dataset compression.");
        const auto none = agent().call("ListSnapshots", args_builder_t().str("datasetName", missing));
        expect_succeeded(none);
        EXPECT_TRUE(none.args().GetStringArray("snapshots")->empty());
    }
    agent().exit();
}

}  // namespace
