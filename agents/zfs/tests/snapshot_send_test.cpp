// Send sessions without ZFS: the progress parser, the pipeline's text, the session texts and list,
// and whole pipelines run by bash against a recording zfs first on PATH.
#include <dirent.h>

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

#include "CommonLib/errors/runtime_exc.h"
#include "agents/zfs/session_list.h"
#include "agents/zfs/snapshot_send_process.h"
#include "agents/zfs/snapshot_send_progress.h"
#include "agents/zfs/snapshot_send_session.h"
#include "agents/zfs/tests/fake_zfs_tool.h"
#include "agents/zfs/zfs_mtl_commands_dispatcher.h"
#include "agents/zfs/zfs_snapshot.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace zfssupport {
namespace {

using backup::CSnapshotSendProcess;
using backup::CSnapshotSendProgress;
using backup::CSnapshotSendSession;
using statistics_t = std::pair<uint64_t, uint64_t>;
using test_support::what_of;

// Polls `done` until it holds, for at most a minute; the pipeline gives no event to wait on.
bool eventually(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The state letter and the process group of `pid` from /proc; state 0 when it is gone.
std::pair<char, int> state_of(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) {
        return {0, 0};
    }
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return {0, 0};
    }
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    int parent = 0;
    int group = 0;
    rest >> state >> parent >> group;
    return {state, group};
}

// The processes of group `group` that have not ended (a zombie has).
std::vector<int> live_members(int group) {
    std::vector<int> members;
    DIR* proc = ::opendir("/proc");
    while (dirent* entry = ::readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        const auto state = pid > 0 ? state_of(pid) : std::pair<char, int>{0, 0};
        if (state.first != 0 && state.first != 'Z' && state.second == group) {
            members.push_back(pid);
        }
    }
    ::closedir(proc);
    return members;
}

TEST(CSnapshotSendProgress, ReadsTheEstimateFromTheSecondLineAndProgressFromEveryLaterOne) {
    const struct {
        const char* line;
        statistics_t after;
    } lines[] = {
        {"size\t999", {0, 0}},  // the first line is never read, whatever it says
        {"size\t10216", {10216, 0}},
        {"12:00:01\t4096\td@s", {10216, 4096}},
        {"oneword", {10216, 4096}},
        {"received 8192 bytes", {10216, 8192}},  // any first word from the third line on
        {"12:00:03\t9000\td@s", {10216, 9000}},
    };
    CSnapshotSendProgress progress;
    EXPECT_EQ(progress.GetStatistics(), (statistics_t{0, 0}));
    for (const auto& l : lines) {
        SCOPED_TRACE(l.line);
        progress.OnLine(l.line);
        EXPECT_EQ(progress.GetStatistics(), l.after);
    }
}

TEST(CSnapshotSendProgress, ASecondLineOtherThanSizeLeavesTheEstimateAtZero) {
    CSnapshotSendProgress progress;
    for (const char* line : {"full\td@s\t10216", "12:00:01\t10\td@s", "size\t10216", "12:00:02\t20\td@s"}) {
        progress.OnLine(line);
    }
    EXPECT_EQ(progress.GetStatistics(), (statistics_t{0, 20}));
}

TEST(CSnapshotSendProgress, LinesThatAreNoProgressAreKeptAsTextAndReadingGoesOn) {
    const struct {
        const char* line;
        statistics_t after;
    } lines[] = {
        {"full\td@s\t1", {0, 0}},
        {"size\t100", {100, 0}},
        {"12:00:01\tlots\td@s", {100, 0}},
        // The receive's own lines, from the third line on.
        {"cannot receive new filesystem stream: destination 't' exists", {100, 0}},
        {"must specify -F to overwrite it", {100, 0}},
        {"12:00:02\t60\td@s", {100, 60}},
    };
    CSnapshotSendProgress progress;
    for (const auto& l : lines) {
        SCOPED_TRACE(l.line);
        EXPECT_NO_THROW(progress.OnLine(l.line));
        EXPECT_EQ(progress.GetStatistics(), l.after);
    }
    EXPECT_EQ(progress.GetText(),
              "12:00:01\tlots\td@s\ncannot receive new filesystem stream: destination 't' exists\n"
              "must specify -F to overwrite it");

    // A failing send: its first and second lines are its reasons, not its header and size.
    CSnapshotSendProgress failed;
    failed.OnLine("cannot open 'd@s': dataset does not exist");
    failed.OnLine("usage:");
    EXPECT_EQ(failed.GetText(), "cannot open 'd@s': dataset does not exist\nusage:");
    EXPECT_EQ(failed.GetStatistics(), (statistics_t{0, 0}));
}

TEST(CSnapshotSendProgress, KeepsTheFirst4096BytesOfText) {
    CSnapshotSendProgress progress;
    progress.OnLine("full\td@s\t1");
    const std::string line(1000, 'x');
    for (int i = 0; i < 6; ++i) {
        progress.OnLine(line);
    }
    const std::string text = progress.GetText();
    EXPECT_EQ(text.size(), 4096u + 3u);
    EXPECT_EQ(text.substr(0, 1001), line + "\n");
    EXPECT_EQ(text.substr(4096), "...");
}

TEST(CSnapshotSendProcess, TheCommandTextQuotesEachNameAsOneShellWord) {
    const struct {
        const char* base;
        const char* incremental;
        const char* target;
        bool force;
        const char* text;
    } cases[] = {
        {"d@s", "", "t", false, "zfs send -P -v d@s | zfs receive t"},
        {"d@b", "d@i", "p/t", true, "zfs send -P -v -i d@b d@i | zfs receive -F p/t"},
        {"a b@s", "", "t'; touch x; '", false,
         "zfs send -P -v 'a b@s' | zfs receive 't'\"'\"'; touch x; '\"'\"''"},
        {"d@$(id)", "d@`id`", "t|u", false, "zfs send -P -v -i 'd@$(id)' 'd@`id`' | zfs receive 't|u'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CSnapshotSendProcess::BuildCommandText(c.base, c.incremental, c.target, c.force), c.text);
    }
}

TEST(SSession, TypeAndStatusTexts) {
    EXPECT_EQ(SSessionTypeToString(SSessionType::SnapshotSend), "SnapshotSend");
    EXPECT_EQ(SSessionStatusToString(SSessionStatus::Running), "Running");
    EXPECT_EQ(SSessionStatusToString(SSessionStatus::Failed), "Failed");
    EXPECT_EQ(SSessionStatusToString(SSessionStatus::Finished), "Finished");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { SSessionTypeToString(static_cast<SSessionType>(1)); }),
              "Unknown session type: [1].\n--tr:Unable to convert SSessionType to string.");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { SSessionStatusToString(static_cast<SSessionStatus>(3)); }),
              "Unknown session status: [3].\n--tr:Unable to convert SSessionStatus to string.");
}

TEST(SnapshotSendPipeline, EndsFinishedWithItsStatisticsAndStaysListed) {
    test_support::fake_zfs_tool_t zfs;
    const auto session = CZfsSnapshot::SendSnapshot("d", "b", "i", "p/t", true);
    const auto send = boost::dynamic_pointer_cast<CSnapshotSendSession>(session);
    ASSERT_TRUE(send);
    EXPECT_EQ(send->GetType(), SSessionType::SnapshotSend);
    ASSERT_TRUE(eventually([&] { return send->GetStatus() != SSessionStatus::Running; }));
    EXPECT_EQ(send->GetStatus(), SSessionStatus::Finished);
    EXPECT_EQ(send->GetStatistics(), (statistics_t{10216, 4096}));
    EXPECT_EQ(zfs.calls().size(), 2u);
    EXPECT_EQ(SessionList::Instance().Find(session->GetId()), session);
    EXPECT_FALSE(SessionList::Instance().Find(guid::guid_t::Create()));
}

TEST(SnapshotSendPipeline, AFailingReceiveEndsFailed) {
    test_support::fake_zfs_tool_t zfs;
    zfs.set_exit_code(1);
    const auto session = CZfsSnapshot::SendSnapshot("d", "s", "", "t", false);
    ASSERT_TRUE(eventually([&] { return session->GetStatus() != SSessionStatus::Running; }));
    EXPECT_EQ(session->GetStatus(), SSessionStatus::Failed);
    const auto listed = SessionList::Instance().List();
    EXPECT_NE(std::find(listed.begin(), listed.end(), session), listed.end());
}

TEST(SnapshotSendPipeline, TheReceivesReasonsReachTheLogAndTheFailedSession) {
    test_support::fake_zfs_tool_t zfs;
    zfs.set_exit_code(1);
    zfs.set_error(
        "cannot receive new filesystem stream: destination 't' exists\nmust specify -F to overwrite it");
    test_support::log_capture_t capture;
    const auto session = CZfsSnapshot::SendSnapshot("d", "s", "", "t", false);
    const auto send = boost::dynamic_pointer_cast<CSnapshotSendSession>(session);
    ASSERT_TRUE(eventually([&] { return session->GetStatus() != SSessionStatus::Running; }));
    EXPECT_EQ(session->GetStatus(), SSessionStatus::Failed);
    EXPECT_EQ(send->GetStatistics(), (statistics_t{10216, 4096}));
    const std::string reasons =
        "cannot receive new filesystem stream: destination 't' exists\nmust specify -F to overwrite it";
    EXPECT_EQ(send->GetErrorText(), reasons);
    const std::string log = capture.bodies();
    EXPECT_NE(log.find("[Snapshot send] Parser callback: raw string [must specify -F to overwrite it]"),
              std::string::npos)
        << log;
    const auto record = zfsmtl::interaction::CZfsMtlCommandsDispatcher::WriteSession(*session);
    EXPECT_EQ(record->GetString("status"), "Failed");
    EXPECT_EQ(record->GetString("error"), reasons);
}

TEST(SnapshotSendPipeline, AFinishedSendCarriesNoError) {
    test_support::fake_zfs_tool_t zfs;
    zfs.set_error("warning: nothing to worry about");
    const auto session = CZfsSnapshot::SendSnapshot("d", "s", "", "t", false);
    ASSERT_TRUE(eventually([&] { return session->GetStatus() != SSessionStatus::Running; }));
    EXPECT_EQ(session->GetStatus(), SSessionStatus::Finished);
    EXPECT_FALSE(zfsmtl::interaction::CZfsMtlCommandsDispatcher::WriteSession(*session)->Contains("error"));
}

TEST(SnapshotSendPipeline, StopEndsEveryProcessOfThePipelineAndTheSessionFails) {
    test_support::fake_zfs_tool_t zfs;
    zfs.set_send_hangs();
    const auto session = CZfsSnapshot::SendSnapshot("d", "s", "", "t", false);
    const auto send = boost::dynamic_pointer_cast<CSnapshotSendSession>(session);
    // Running once the send has reported progress and both sides have started.
    ASSERT_TRUE(eventually([&] { return send->GetStatistics().second == 4096 && zfs.pids().size() == 2; }));
    EXPECT_EQ(session->GetStatus(), SSessionStatus::Running);
    const int group = state_of(zfs.pids().front()).second;
    ASSERT_GT(group, 0);
    EXPECT_GE(live_members(group).size(), 3u);  // bash, the send (sleeping) and the receive
    session->Stop();
    EXPECT_EQ(session->GetStatus(), SSessionStatus::Failed);
    EXPECT_EQ(session->GetStatus(), SSessionStatus::Failed);
    EXPECT_TRUE(eventually([&] { return live_members(group).empty(); }));
    session->Stop();  // an ended pipeline: nothing to do
}

TEST(SessionList, ASessionCannotBeAddedTwice) {
    test_support::fake_zfs_tool_t zfs;
    const auto session = CZfsSnapshot::SendSnapshot("d", "s", "", "t", false);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { SessionList::Instance().Add(session); }),
              "Unable to add session [" + session->GetId().ToString() +
                  "] to session list. Guid is already present.");
    ASSERT_TRUE(eventually([&] { return session->GetStatus() != SSessionStatus::Running; }));
}

}  // namespace
}  // namespace zfssupport
