// Database benchmark: snapshot records stored with database::StoreSnapshot and listed with
// database::LoadSnapshots, beside the same statements run directly through the sqlite3 C API,
// once with a connection per call as the layer makes it and once on one connection kept open.
// After the runs it prints the ratios of the rates. No result is asserted; the numbers are for
// reading (storing is bound by the file system's syncs).
//
//   build/release/bench/kavor_bench_database [--benchmark_filter=Store]
//
// The pairs to compare:
//   BM_Layer_Store / BM_Raw_Store_ConnectionPerCall, BM_Layer_Store / BM_Raw_Store_KeptOpen
//   BM_Layer_List  / BM_Raw_List_ConnectionPerCall,  BM_Layer_List  / BM_Raw_List_KeptOpen
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include "CommonLib/logging/log.h"
#include "CommonLib/logging/output_debug_string_log.h"
#include "bench/ratio_reporter.h"
#include "service/database/database.h"
#include "service/database/snapshots_table.h"
#include "tests/support/temp_folder.h"

namespace {

// The eight placeholders are bound by position in raw_store, so the column order here and the bind
// indexes there must change together. The returning clause makes the insert yield a row, which
// raw_store reads back as the new seqnumber.
const char* const kInsert =
    "INSERT INTO Snapshots (snapshot, dataset, zfs_dataset, created_time, modified_time, used_size, "
    "refer_size, "
    "status) VALUES (?, ?, ?, ?, ?, ?, ?, ?) returning seqnumber;";
// raw_list reads these columns by zero-based position: snapshot is 0, status is 7 and seqnumber is
// 8. Reordering them means changing the indexes there.
const char* const kSelect =
    "SELECT snapshot, dataset, zfs_dataset, created_time, modified_time, used_size, refer_size, status, "
    "seqnumber "
    "FROM Snapshots WHERE dataset=? ORDER BY created_time;";
// Both the number of rows that fill stores and the items counted per listing, so the list rates
// are rows per second.
constexpr int kListedRows = 100;

// The two times are the same instant as the one in the snapshot's name: 1741943107 is 2025-03-14
// 09:05:07 UTC. The sizes use unsigned literals because 3u << 30 is 3221225472, which fits 32
// unsigned bits but not a signed int. The list benchmarks ask for this dataset name as a literal,
// so a change here must be made there too, or they would find no rows.
SSnapshotInfo typical_snapshot() {
    return SSnapshotInfo("kavor-2025-03-14T09:05:07Z", "backup_share_0042",
                         "tank/KavorBackup/backup_share_0042", util::CDateTime(1741943107),
                         util::CDateTime(1741943107), 1u << 30, 3u << 30, 0, ESnapshotStatus::NotSync);
}

// A fresh database with every table, in a folder of its own.
class bench_database_t {
public:
    // The folder has to exist before path() can name the database file in it, which the member
    // initialiser ensures.
    bench_database_t() : folder_("kavor bench db") { database::Initialize(path()); }
    std::string path() const { return folder_.path() + "/tpx.db"; }

private:
    test_support::temp_folder_t folder_;
};

// Without SQLITE_OPEN_CREATE a missing file is an error and not a new, empty database, so the
// tables must have been made by bench_database_t first. The caller closes the connection.
sqlite3* open(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        throw std::runtime_error("open failed");
    }
    return db;
}

void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
}

void raw_store(sqlite3* db, const SSnapshotInfo& s) {
    // With no transaction open, the savepoint starts one and its RELEASE commits, so each stored
    // row is a commit of its own. Inside the BEGIN of fill it only nests, and nothing is committed
    // until the COMMIT there.
    exec(db, "SAVEPOINT 'common-savepoint-name'");
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v3(db, kInsert, -1, 0, &statement, nullptr);
    const std::string created = s.createdTime.ToString();
    const std::string modified = s.modifiedTime.ToString();
    // Bind indexes start at 1, while column indexes start at 0. SQLITE_TRANSIENT makes SQLite copy
    // the bytes during the call.
    sqlite3_bind_text(statement, 1, s.snapshot.data(), static_cast<int>(s.snapshot.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, s.dataset.data(), static_cast<int>(s.dataset.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 3, s.zfsDataset.data(), static_cast<int>(s.zfsDataset.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 4, created.data(), static_cast<int>(created.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 5, modified.data(), static_cast<int>(modified.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement, 6, static_cast<sqlite3_int64>(s.usedSize));
    sqlite3_bind_int64(statement, 7, static_cast<sqlite3_int64>(s.referSize));
    sqlite3_bind_int64(statement, 8, static_cast<int>(s.status));
    // Stepping goes on past the returned row until the statement is done, so that the insert is no
    // longer active when RELEASE commits.
    while (sqlite3_step(statement) == SQLITE_ROW) {
        benchmark::DoNotOptimize(sqlite3_column_int64(statement, 0));
    }
    sqlite3_finalize(statement);
    exec(db, "RELEASE 'common-savepoint-name'");
}

// Builds a full record for each row, not just a count, so that the conversion of texts and times
// is part of the measured work.
size_t raw_list(sqlite3* db, const std::string& dataset) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v3(db, kSelect, -1, 0, &statement, nullptr);
    sqlite3_bind_text(statement, 1, dataset.data(), static_cast<int>(dataset.size()), SQLITE_TRANSIENT);
    std::vector<SSnapshotInfo> found;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        // The pointer from sqlite3_column_text is valid only until the next step, hence the copy
        // into a string. The column must not be NULL.
        auto text = [&](int column) {
            return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
        };
        // The constructor takes the seqnumber before the status, as typical_snapshot shows, so
        // column 8 is read ahead of column 7. The times are parsed from text such as 2025-03-14
        // 09:05:07.
        found.emplace_back(text(0), text(1), text(2), util::CDateTime::Parse(text(3), "%Y-%m-%d %H:%M:%S"),
                           util::CDateTime::Parse(text(4), "%Y-%m-%d %H:%M:%S"),
                           static_cast<uint64_t>(sqlite3_column_int64(statement, 5)),
                           static_cast<uint64_t>(sqlite3_column_int64(statement, 6)),
                           static_cast<uint64_t>(sqlite3_column_int64(statement, 8)),
                           static_cast<ESnapshotStatus>(sqlite3_column_int64(statement, 7)));
    }
    sqlite3_finalize(statement);
    return found.size();
}

void BM_Layer_Store(benchmark::State& state) {
    bench_database_t db;
    for (auto _ : state) {
        // The record is made inside the timed loop here, whereas the raw store benchmarks make
        // theirs once beforehand.
        SSnapshotInfo snapshot = typical_snapshot();
        database::StoreSnapshot(snapshot, db.path());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Layer_Store);

void BM_Raw_Store_ConnectionPerCall(benchmark::State& state) {
    bench_database_t db;
    const SSnapshotInfo snapshot = typical_snapshot();
    for (auto _ : state) {
        // Opening and closing are inside the loop, so their cost is counted with the insert.
        sqlite3* connection = open(db.path());
        raw_store(connection, snapshot);
        sqlite3_close_v2(connection);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Raw_Store_ConnectionPerCall);

void BM_Raw_Store_KeptOpen(benchmark::State& state) {
    bench_database_t db;
    const SSnapshotInfo snapshot = typical_snapshot();
    sqlite3* connection = open(db.path());
    // Only the connection is reused: raw_store still prepares and finalises its statement and
    // commits on each pass.
    for (auto _ : state) {
        raw_store(connection, snapshot);
    }
    sqlite3_close_v2(connection);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Raw_Store_KeptOpen);

// A database holding kListedRows snapshots of one dataset; rows listed per second.
void fill(const bench_database_t& db) {
    sqlite3* connection = open(db.path());
    // One transaction around all the inserts means one commit instead of 100. The rows share one
    // created_time, so the ORDER BY of kSelect sets no particular order among them.
    exec(connection, "BEGIN");
    for (int i = 0; i < kListedRows; ++i) {
        raw_store(connection, typical_snapshot());
    }
    exec(connection, "COMMIT");
    sqlite3_close_v2(connection);
}

void BM_Layer_List(benchmark::State& state) {
    bench_database_t db;
    fill(db);
    for (auto _ : state) {
        benchmark::DoNotOptimize(database::LoadSnapshots("backup_share_0042", db.path()).size());
    }
    // Each pass lists 100 rows, so 50 iterations count as 5000 items.
    state.SetItemsProcessed(state.iterations() * kListedRows);
}
BENCHMARK(BM_Layer_List);

void BM_Raw_List_ConnectionPerCall(benchmark::State& state) {
    bench_database_t db;
    fill(db);
    for (auto _ : state) {
        sqlite3* connection = open(db.path());
        benchmark::DoNotOptimize(raw_list(connection, "backup_share_0042"));
        sqlite3_close_v2(connection);
    }
    state.SetItemsProcessed(state.iterations() * kListedRows);
}
BENCHMARK(BM_Raw_List_ConnectionPerCall);

void BM_Raw_List_KeptOpen(benchmark::State& state) {
    bench_database_t db;
    fill(db);
    sqlite3* connection = open(db.path());
    for (auto _ : state) {
        benchmark::DoNotOptimize(raw_list(connection, "backup_share_0042"));
    }
    sqlite3_close_v2(connection);
    state.SetItemsProcessed(state.iterations() * kListedRows);
}
BENCHMARK(BM_Raw_List_KeptOpen);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // The layer's traces and notes would otherwise be part of what is measured on the console.
    logging::log_t::instance()->set_receiver(boost::make_shared<logging::receiver::COutputDebugStringLog>());
    // These names must match the registered benchmark functions, the layer's first and the raw one
    // it is compared with second.
    bench::ratio_reporter_t reporter({{"BM_Layer_Store", "BM_Raw_Store_ConnectionPerCall"},
                                      {"BM_Layer_Store", "BM_Raw_Store_KeptOpen"},
                                      {"BM_Layer_List", "BM_Raw_List_ConnectionPerCall"},
                                      {"BM_Layer_List", "BM_Raw_List_KeptOpen"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratios come from the results the reporter was given during the run, so this has to
    // follow it.
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
