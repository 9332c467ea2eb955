// Several writers on the service's database at once, each call on a connection of its own as the
// service makes them: threads of this process and other processes (this test program run again,
// its disabled helper test alone) store and update snapshots, sessions and endpoints through the
// database functions for some seconds. A call that meets another's lock waits for it; only a lock
// held for longer than the wait fails the call, and says so.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/streams/line_io.h"
#include "CommonLib/threads/child_process.h"
#include "service/database/database.h"
#include "service/database/hqs_endpoint.h"
#include "service/database/hqs_tables.h"
#include "service/database/session_table.h"
#include "service/database/snapshots_table.h"
#include "service/sqlitelib/tests/sqlite_test_support.h"
#include "tests/support/what_of.h"

namespace {

constexpr const char* kDatabaseVariable = "KAVOR_CONTENTION_DATABASE";
constexpr const char* kWriterVariable = "KAVOR_CONTENTION_WRITER";
constexpr std::chrono::seconds kWriting{3};

// One writer's calls for `duration`: each round stores a snapshot and a session, updates both,
// stores an endpoint and counts the writer's snapshots. The texts of the calls that failed, and
// a line when a stored snapshot went missing.
std::vector<std::string> write_tables(const std::string& path, const std::string& writer,
                                      std::chrono::steady_clock::duration duration) {
    std::vector<std::string> failures;
    int32_t stored = 0;
    const util::CDateTime now = util::CDateTime::Now();
    const auto until = std::chrono::steady_clock::now() + duration;
    for (int round = 0; std::chrono::steady_clock::now() < until; ++round) {
        const std::string name = writer + "-" + std::to_string(round);
        try {
            SSnapshotInfo snapshot(name, writer, "pool/" + writer, now, now, 10, 20, 0,
                                   ESnapshotStatus::NotSync);
            database::StoreSnapshot(snapshot, path);
            ++stored;
            snapshot.status = ESnapshotStatus::Synchronized;
            database::SetSnapshotSyncStatus(snapshot, path);
            SSessionInfo session(0, writer, "pool/target", name, "", now, now, ESessionType::Backup, "zfs-1",
                                 100, 0, false, false, "");
            database::StoreSession(session, path);
            session.isCompleted = true;
            database::UpdateSession(session, path);
            database::StoreHqsEndpoint(SHqsEndpoint(writer, round), path);
            if (database::GetSnapshotCount(writer, path) != stored) {
                failures.push_back(name + ": a stored snapshot is missing");
            }
        } catch (const std::exception& e) {
            failures.push_back(name + ": " + e.what());
        }
    }
    if (stored == 0) {
        failures.push_back(writer + " stored nothing");
    }
    return failures;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// The helper in another run of this program: "ready" on its standard output, then it writes
// once a line comes on its standard input.
class writer_process_t {
public:
    writer_process_t(const std::string& path, const std::string& writer) {
        posix::CChildProcess::SStartParams params(
            logging::dbg_section(),
            {"--gtest_filter=DatabaseContentionHelper.DISABLED_WritesTheTablesWhenTold",
             "--gtest_also_run_disabled_tests"},
            true);
        params.SetLogCommandLine(false).SetEnvironment(
            {{kDatabaseVariable, path}, {kWriterVariable, writer}});
        child_ = boost::make_shared<posix::CChildProcess>(posix::CChildProcess::GetSelfPath(), params);
        child_->StartStderrReading(err_);
    }

    // Whether it said "ready" (what it wrote until then is kept).
    bool wait_until_ready() {
        char c = 0;
        while (child_->GetIoDev()->read(&c, 1) == 1) {
            out_->push_back(c);
            if (out_->size() >= 6 && out_->compare(out_->size() - 6, 6, "ready\n") == 0) {
                return true;
            }
        }
        return false;
    }
    // The rest of its output is read from here on, so that it never waits for the pipe.
    void go() {
        io::write_block(*child_->GetIoDev(), "go\n", 3);
        child_->StartStdoutReading(rest_);
    }
    // The exit code and what it wrote.
    std::pair<int32_t, std::string> finish() {
        const int32_t code = child_->WaitForExit();
        return {code, *out_ + *rest_ + *err_};
    }

private:
    boost::shared_ptr<posix::CChildProcess> child_;
    boost::shared_ptr<std::string> out_ = boost::make_shared<std::string>();
    boost::shared_ptr<std::string> rest_ = boost::make_shared<std::string>();
    boost::shared_ptr<std::string> err_ = boost::make_shared<std::string>();
};

TEST(DatabaseContention, ThreadsAndProcessesWritingAtOnceAreAllServed) {
    test_support::sqlite_folder_t folder("kavor db contention");
    database::Initialize(folder.path());
    std::vector<std::unique_ptr<writer_process_t>> processes;
    for (int i = 0; i < 3; ++i) {
        processes.push_back(std::make_unique<writer_process_t>(folder.path(), "process" + std::to_string(i)));
    }
    for (auto& process : processes) {
        ASSERT_TRUE(process->wait_until_ready()) << process->finish().second;
    }
    for (auto& process : processes) {
        process->go();
    }
    std::vector<std::vector<std::string>> failures(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < failures.size(); ++i) {
        threads.emplace_back(
            [&, i] { failures[i] = write_tables(folder.path(), "thread" + std::to_string(i), kWriting); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (size_t i = 0; i < failures.size(); ++i) {
        EXPECT_EQ(joined(failures[i]), "") << "thread " << i;
    }
    for (auto& process : processes) {
        const auto outcome = process->finish();
        EXPECT_EQ(outcome.first, 0) << outcome.second;
    }
}

TEST(DatabaseContentionHelper, DISABLED_WritesTheTablesWhenTold) {
    const char* path = std::getenv(kDatabaseVariable);
    const char* writer = std::getenv(kWriterVariable);
    ASSERT_TRUE(path != nullptr && writer != nullptr);
    std::printf("ready\n");
    std::fflush(stdout);
    char line[8] = {};
    ASSERT_NE(std::fgets(line, sizeof line, stdin), nullptr);
    EXPECT_EQ(joined(write_tables(path, writer, kWriting)), "");
}

// A connection of another program that holds the database's exclusive lock.
class exclusive_lock_t {
public:
    explicit exclusive_lock_t(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            sqlite3_exec(db_, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error("cannot lock " + path);
        }
    }
    ~exclusive_lock_t() { release(); }
    void release() {
        if (db_ != nullptr) {
            sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
            sqlite3_close_v2(db_);
            db_ = nullptr;
        }
    }

private:
    sqlite3* db_ = nullptr;
};

TEST(DatabaseContention, ALockHeldLongerThanTheWaitFailsTheCallWithTheWaitNamed) {
    test_support::sqlite_folder_t folder("kavor db contention");
    database::Initialize(folder.path());
    const test_support::busy_timeout_t wait(200);
    exclusive_lock_t lock(folder.path());
    const struct {
        const char* name;
        std::function<void()> call;
        const char* failure;
    } cases[] = {
        {"a write",
         [&] {
             SSnapshotInfo snapshot("s1", "share", "pool/share", util::CDateTime::Now(),
                                    util::CDateTime::Now(), 1, 1, 0, ESnapshotStatus::Synchronized);
             database::SetSnapshotSyncStatus(snapshot, folder.path());
         },
         "\n--tr:Failed to set snapShot sync status"},
        {"a read", [&] { database::GetSnapshotCount("share", folder.path()); },
         "\n--tr:Failed to check snapshot count."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string what = test_support::what_of(c.call);
        EXPECT_EQ(what.rfind("Sqlite error. Code: 5. Message: database is locked\n"
                             "The database stayed locked by another connection for longer than the wait of "
                             "200 ms (DatabaseBusyTimeoutMs).",
                             0),
                  0u)
            << what;
        EXPECT_NE(what.find(c.failure), std::string::npos) << what;
    }
    lock.release();
    EXPECT_EQ(database::GetSnapshotCount("share", folder.path()), 0);
}

TEST(DatabaseContention, ALockLetGoWithinTheWaitIsWaitedFor) {
    test_support::sqlite_folder_t folder("kavor db contention");
    database::Initialize(folder.path());
    const test_support::busy_timeout_t wait(60000);
    exclusive_lock_t lock(folder.path());
    std::string what;
    std::thread call([&] {
        what = test_support::what_of([&] {
            SSnapshotInfo snapshot("s1", "share", "pool/share", util::CDateTime::Now(),
                                   util::CDateTime::Now(), 1, 1, 0, ESnapshotStatus::NotSync);
            database::StoreSnapshot(snapshot, folder.path());
        });
    });
    // The lock is held a while: the call meets it and waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    lock.release();
    call.join();
    EXPECT_EQ(what, "<nothing thrown>");
    EXPECT_EQ(database::GetSnapshotCount("share", folder.path()), 1);
}

}  // namespace
