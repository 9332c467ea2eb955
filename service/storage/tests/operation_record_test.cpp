// The records of share operations where no agent is needed (none is at "/opt/kavor/tpx" on this
// machine, so a start would fail): a record that cannot be written fails the call before its first
// step, one that cannot be cleared stays until the next call on the share and is not carried out
// by the start, the start's work clears the records of operations whose share is gone, and a
// record that does not read is set aside while the others are completed. A real database file;
// its steps are made to fail by a lock another connection holds (the agent gate's database seam).
#include "service/storage/operation_record.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/config/service_config.h"
#include "service/database/database.h"
#include "service/database/share_operations_table.h"
#include "service/database/shares_table.h"
#include "service/sqlitelib/tests/sqlite_test_support.h"
#include "service/storage/storage_manager.h"
#include "service/tests/agent_fault_gate.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::what_of;

class OperationRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string config = folder_.path() + "/KavorTpxConfig";
        std::ofstream(config) << "FipsMode = no\nBaseLogPath = " << folder_.path()
                              << "\nDatabasePath = " << db() << "\n";
        CServiceConfig::Instance().Load(config);
        database::Initialize(db());
    }
    std::string db() const { return folder_.path() + "/tpx.db.sqlite"; }

    // A share row without its dataset's row: an update fails at its first step, before any agent.
    SShareInfo share_without_dataset(const std::string& dataset) {
        const SShareInfo share(guid::guid_t::Create(), dataset, dataset, "/mnt/s", "host1", "off", false, "",
                               true);
        database::StoreShare(share, db());
        return share;
    }

    std::vector<std::string> recorded() const {
        std::vector<std::string> names;
        for (const database::share_operation_t& operation : database::load_share_operations(db())) {
            names.push_back(operation.operation + " " + operation.dataset);
        }
        return names;
    }

    test_support::temp_folder_t folder_{"kavor records"};
};

TEST_F(OperationRecordTest, ARecordThatCannotBeWrittenFailsTheCallBeforeItsFirstStep) {
    share_without_dataset("tank/s1");
    test_support::agent_fault_gate_t gate(folder_.path());
    // The share's lookup, then the record.
    gate.fail_database_step(2);
    const std::string failure = what_of([] {
        storage::UpdateSharePolicy("tank/s1", std::string("lz4"), boost::none, boost::none, "", true);
    });
    gate.clear();
    EXPECT_EQ(failure.substr(0, failure.find('\n')), "Sqlite error. Code: 5. Message: database is locked");
    EXPECT_NE(failure.find("\n--tr:Failed to record the start of UpdateShare of share tank/s1"),
              std::string::npos)
        << failure;
    EXPECT_TRUE(recorded().empty());
}

TEST_F(OperationRecordTest, ARecordThatCannotBeClearedStaysUntilTheNextCallOnTheShare) {
    share_without_dataset("tank/s1");
    const auto update = [] {
        return what_of([] {
            storage::UpdateSharePolicy("tank/s1", std::string("lz4"), boost::none, boost::none, "", true);
        });
    };
    test_support::agent_fault_gate_t gate(folder_.path());
    test_support::log_capture_t capture;
    // The share's lookup, the record, the dataset's lookup (which fails the call), the clearing.
    gate.fail_database_step(4);
    EXPECT_EQ(update(), "Dataset tank/s1 does not exist in the store");
    gate.clear();
    EXPECT_NE(capture.bodies().find("ERR |Failed to clear the record of UpdateShare of share tank/s1\n"),
              std::string::npos)
        << capture.bodies();
    EXPECT_EQ(recorded(), std::vector<std::string>{"UpdateShare tank/s1"});

    EXPECT_EQ(update(), "Dataset tank/s1 does not exist in the store");
    EXPECT_TRUE(recorded().empty());
}

// The call ended (failed) and could not delete its record: the start does not carry it out.
TEST_F(OperationRecordTest, TheStartOnlyClearsTheRecordOfACallThatEndedAndCouldNotDeleteIt) {
    share_without_dataset("tank/s1");
    test_support::agent_fault_gate_t gate(folder_.path());
    gate.fail_database_step(4);
    EXPECT_EQ(what_of([] {
                  storage::UpdateSharePolicy("tank/s1", std::string("lz4"), boost::none, boost::none, "",
                                             true);
              }),
              "Dataset tank/s1 does not exist in the store");
    gate.clear();
    ASSERT_EQ(recorded(), std::vector<std::string>{"UpdateShare tank/s1"});

    test_support::log_capture_t capture;
    storage::complete_unfinished_operations();
    EXPECT_TRUE(recorded().empty());
    const std::string log = capture.bodies();
    EXPECT_NE(log.find("The UpdateShare of share tank/s1, begun "), std::string::npos) << log;
    EXPECT_NE(log.find(", ended before the start: its record goes\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Completing the unfinished"), std::string::npos) << log;
}

// One damaged record stopped every start: its time did not parse, the load threw and the service
// ended before it served, and the records beside it were not completed either.
TEST_F(OperationRecordTest, ARecordThatDoesNotReadIsSetAsideAndTheOthersAreCompleted) {
    const SShareInfo gone(guid::guid_t::Create(), "tank/gone", "tank/gone", "/mnt/gone", "host1", "off",
                          false, "", true);
    database::store_share_operation(storage::delete_share_record(gone, true), db());
    struct damage_t {
        const char* dataset;
        const char* sql;     // the damage, on the share's row
        const char* reason;  // the start's reason for setting it aside
    };
    const damage_t damages[] = {
        {"tank/time", "started_time='not a time'", "Unable to convert string [not a time]"},
        {"tank/arguments", "arguments='no arguments'", "its arguments do not read: "},
        {"tank/unknown", "operation='Frobnicate'", "the operation is not known"},
    };
    for (const damage_t& damage : damages) {
        SShareInfo share = gone;
        share.dataset = damage.dataset;
        database::store_share_operation(storage::restore_record(share, "b1"), db());
        test_support::sqlite3_tool(db(), std::string("UPDATE ShareOperations SET ") + damage.sql +
                                             " WHERE dataset='" + damage.dataset + "';");
    }
    test_support::log_capture_t capture;
    EXPECT_EQ(what_of([] { storage::complete_unfinished_operations(); }), "<nothing thrown>");
    EXPECT_TRUE(recorded().empty());
    const std::string log = capture.bodies();
    EXPECT_NE(log.find("Completed the unfinished RemoveShare of share tank/gone\n"), std::string::npos)
        << log;
    for (const damage_t& damage : damages) {
        SCOPED_TRACE(damage.dataset);
        EXPECT_NE(log.find(std::string(" of share ") + damage.dataset +
                           " does not read and is set aside: " + damage.reason),
                  std::string::npos)
            << log;
        EXPECT_EQ(
            log.find(std::string("Completing the unfinished RestoreFromSnapshot of share ") + damage.dataset),
            std::string::npos)
            << log;
        const std::string kept = test_support::sqlite3_tool(
            db(), std::string("SELECT count(*) FROM ShareOperationsSetAside WHERE dataset='") +
                      damage.dataset + "' AND reason LIKE '%" + damage.reason + "%';");
        EXPECT_EQ(kept, "1\n");
    }
}

TEST_F(OperationRecordTest, TheStartClearsTheRecordsOfSharesThatAreGoneAndLogsEach) {
    // Rows of shares whose removal, update or restore ended before the kill: nothing is left to do.
    const SShareInfo gone(guid::guid_t::Create(), "tank/gone", "tank/gone", "/mnt/gone", "host1", "off",
                          false, "", true);
    database::store_share_operation(storage::delete_share_record(gone, true), db());
    SShareInfo updated = gone;
    updated.dataset = "tank/updated";
    database::store_share_operation(
        storage::update_share_record(updated, boost::none, boost::none, std::string("/mnt/new"), "", true),
        db());
    updated.dataset = "tank/restored";
    database::store_share_operation(storage::restore_record(updated, "b1"), db());
    ASSERT_EQ(recorded().size(), 3u);

    test_support::log_capture_t capture;
    storage::complete_unfinished_operations();
    EXPECT_TRUE(recorded().empty());
    const std::string log = capture.bodies();
    for (const char* line : {"Completed the unfinished RemoveShare of share tank/gone\n",
                             "Completed the unfinished UpdateShare of share tank/updated\n",
                             "Completed the unfinished RestoreFromSnapshot of share tank/restored\n"}) {
        SCOPED_TRACE(line);
        EXPECT_NE(log.find(line), std::string::npos) << log;
    }
    EXPECT_EQ(log.find("ERR |"), std::string::npos) << log;
}

}  // namespace
