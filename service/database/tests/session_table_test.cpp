#include "service/database/session_table.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/database/database.h"
#include "service/sqlitelib/tests/sqlite_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using test_support::sqlite3_tool;

SSessionInfo make_session(ESessionType type, const std::string& source = "share",
                          time_t started = 1700000000) {
    return SSessionInfo(0, source, "pool/target", "snap1", "", util::CDateTime(started, 123),
                        util::CDateTime(started + 5), type, "zfs-7", 100, 40, false, false, "");
}

class SessionTableTest : public ::testing::Test {
protected:
    void SetUp() override { database::Initialize(path()); }
    std::string path() const { return folder_.path(); }
    SSessionInfo store(SSessionInfo session) {
        database::StoreSession(session, path());
        return session;
    }

    test_support::sqlite_folder_t folder_;
};

TEST(ESessionType, TextsAreExactAndAnythingElseIsUnknown) {
    const struct {
        ESessionType type;
        const char* text;
    } cases[] = {{ESessionType::Backup, "Backup"},
                 {ESessionType::Restore, "Restore"},
                 {ESessionType::Remove, "Remove"},
                 {ESessionType::Send, "Send"},
                 {ESessionType::Unknown, "Unknown"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SessionTypeToString(c.type), c.text);
        EXPECT_EQ(SessionTypeFromString(c.text), c.type);
    }
    EXPECT_EQ(SessionTypeToString(static_cast<ESessionType>(7)), "Unknown");
    for (const char* text : {"backup", "", "Send ", "Unknown"}) {
        EXPECT_EQ(SessionTypeFromString(text), ESessionType::Unknown) << text;
    }
}

TEST_F(SessionTableTest, StoredSessionReadsBackWithWholeSecondsAndItsNumber) {
    test_support::log_capture_t capture;
    SSessionInfo session = make_session(ESessionType::Send);
    session.incrementalSnapshot = "snap0";
    session.errorMessage = "it's \"bad\"";
    database::StoreSession(session, path());
    EXPECT_EQ(session.seqNumber, 1u);
    const std::string log = capture.bodies();
    EXPECT_NE(log.find("tpx      | Get lastSeqNumber...\ntpx      | New session seqNumber = 1\n"),
              std::string::npos)
        << log;

    const auto loaded = database::LoadSession(1, path());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->startedTime, util::CDateTime(1700000000));  // nanoseconds dropped
    EXPECT_EQ(loaded->modifiedTime, util::CDateTime(1700000005));
    EXPECT_EQ(loaded->sessionType, ESessionType::Send);
    EXPECT_EQ(loaded->incrementalSnapshot, "snap0");
    EXPECT_EQ(SessionInfoToXml(*loaded), SessionInfoToXml(session));
    EXPECT_TRUE(database::IsSessionExist(1, path()));
    EXPECT_FALSE(database::IsSessionExist(2, path()));
    EXPECT_FALSE(database::LoadSession(2, path()));
}

TEST_F(SessionTableTest, ListingsContinueAfterANumberAndCompareTypesExactly) {
    store(make_session(ESessionType::Backup, "share", 1700000300));
    store(make_session(ESessionType::Send, "share", 1700000100));
    store(make_session(ESessionType::Backup, "other"));
    auto numbers = [](const std::vector<SSessionInfo>& sessions) {
        std::vector<uint64_t> result;
        for (const SSessionInfo& s : sessions) {
            result.push_back(s.seqNumber);
        }
        return result;
    };
    EXPECT_EQ(numbers(database::LoadSessions("share", 0, path())),
              (std::vector<uint64_t>{2, 1}));  // by start time
    EXPECT_EQ(numbers(database::LoadSessions("share", 2, path())), (std::vector<uint64_t>{}));
    EXPECT_EQ(numbers(database::LoadSessionsByType("share", 0, "Send", path())), (std::vector<uint64_t>{2}));
    EXPECT_TRUE(database::LoadSessionsByType("share", 0, "send", path()).empty());
    EXPECT_EQ(numbers(database::LoadAllSessions(path())), (std::vector<uint64_t>{3, 2, 1}));

    database::DeleteSession(*database::LoadSession(3, path()), path());
    EXPECT_EQ(store(make_session(ESessionType::Backup)).seqNumber, 4u);
}

TEST_F(SessionTableTest, UpdateWritesTheCompletionStateCountsAndANewTime) {
    SSessionInfo session = store(make_session(ESessionType::Send));
    session.isCompleted = true;
    session.isSucceeded = true;
    session.errorMessage = "none";
    session.estimatedBytes = 500;
    session.transferredBytes = 499;
    session.sourceDataset = "changed";
    const time_t before = time(nullptr);
    database::UpdateSession(session, path());
    EXPECT_GE(session.modifiedTime.GetUnixTime(), before);

    const auto loaded = database::LoadSession(session.seqNumber, path());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->sourceDataset, "share");
    EXPECT_TRUE(loaded->isCompleted && loaded->isSucceeded);
    EXPECT_EQ(loaded->errorMessage, "none");
    EXPECT_EQ(loaded->estimatedBytes, 500u);
    EXPECT_EQ(loaded->transferredBytes, 499u);
    EXPECT_EQ(loaded->modifiedTime, session.modifiedTime);
}

TEST_F(SessionTableTest, FailedStoreKeepsTheNumberAndQuotesTheSchema) {
    sqlite3_tool(
        path(),
        "CREATE TRIGGER no_insert BEFORE INSERT ON Session BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    SSessionInfo session = make_session(ESessionType::Backup);
    const std::string what = test_support::what_of([&] { database::StoreSession(session, path()); });
    EXPECT_EQ(what.substr(0, what.find("\n--tr:")), "Sqlite error. Code: 19. Message: refused");
    EXPECT_NE(what.find("\n--tr:Failed to store session info. Table shema CREATE TABLE Session (seqnumber"),
              std::string::npos)
        << what;
    EXPECT_EQ(session.seqNumber, 0u);
}

TEST(SessionInfoXml, OnlyASendSessionCarriesItsTransferAttributes) {
    SSessionInfo backup = make_session(ESessionType::Backup);
    backup.seqNumber = 9;
    EXPECT_EQ(
        SessionInfoToXml(backup),
        "<SessionInfo SeqNumber=\"9\" SourceDataset=\"share\" Snapshot=\"snap1\" StartedTime=\"2023-11-14 "
        "22:13:20\" ModifiedTime=\"2023-11-14 22:13:25\" SessionType=\"Backup\" IsCompleted=\"false\" "
        "IsSucceeded=\"false\" ErrorMessage=\"\" />");
    SSessionInfo send = make_session(ESessionType::Send);
    send.estimatedBytes = 0;
    EXPECT_EQ(SessionInfoToXml(send),
              "<SessionInfo SeqNumber=\"0\" SourceDataset=\"share\" Snapshot=\"snap1\" "
              "TargetDataset=\"pool/target\" "
              "IncrementalSnapshot=\"\" EstimatedBytes=\"0\" TransferredBytes=\"40\" ZfsSessionId=\"zfs-7\" "
              "StartedTime=\"2023-11-14 22:13:20\" ModifiedTime=\"2023-11-14 22:13:25\" SessionType=\"Send\" "
              "IsCompleted=\"false\" IsSucceeded=\"false\" ErrorMessage=\"\" />");
    EXPECT_NE(SessionInfoToXml(make_session(ESessionType::Unknown)).find("SessionType=\"Unknown\""),
              std::string::npos);
    EXPECT_EQ(SessionInfoListToXml({}), "<SessionInfoList />");
}

}  // namespace
