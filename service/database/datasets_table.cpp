/*
 * Keeps dataset records in the table Datasets, one SQL statement per operation. Changes go through
 * detail::write, which commits after the lambda returns; table creation and queries go through
 * detail::read, without a transaction. Both open a connection of their own and refuse a missing
 * file, so nothing is shared between calls except the file. Results are copied out of the rows
 * inside the lambda, while the statement and connection still exist. An exception skips
 * trace.ok(), which is reached only once the work, commit included, has succeeded.
 */
#include "service/database/datasets_table.h"

#include "CommonLib/logging/trace.h"
#include "service/database/detail/table_operation.h"
#include "service/sqlitelib/sqlite_statement.h"
#include "service/tpx_section.h"

namespace database {
namespace {

using sqlitelib::column_type_t;
using sqlitelib::CSqliteStatement;

// Types of the columns in the order both SELECT lists name them: dataset, mount_point,
// compression, deduplication. A column added or moved must change here, in those SELECTs and in
// dataset_from_row together.
const std::vector<column_type_t> kDatasetColumns = {column_type_t::kText, column_type_t::kText,
                                                    column_type_t::kText, column_type_t::kInteger};

// Column indexes count from 0 here, while the placeholders of Bind count from 1: the name is
// column 0 when read and parameter 1 when stored.
SDatasetInfo dataset_from_row(const CSqliteStatement& row) {
    return SDatasetInfo(row.GetText(0), row.GetText(1), row.GetText(2), row.GetBool(3));
}

}  // namespace

void CreateDatasetsTable(const std::string& path) {
    logging::trace_t trace(service::tpx_section(),
                           format_message("Init datasets table in database: %1", path));
    // No savepoint is needed for a single CREATE TABLE, which SQLite applies wholly or not at all.
    // The returned true is dropped; failure shows only as an exception.
    detail::read(path, "Failed to create dataset table.", [&](detail::data_base_t& db) {
        detail::execute(
            db,
            "CREATE TABLE IF NOT EXISTS Datasets (dataset TEXT UNIQUE PRIMARY KEY, mount_point TEXT, "
            "compression TEXT, deduplication BOOLEAN DEFAULT TRUE);");
        return true;
    });
    trace.ok();
}

void StoreDataset(const SDatasetInfo& dataset, const std::string& path) {
    logging::trace_t trace(service::tpx_section(), "Database: store dataset");
    // The name is the primary key, so this never overwrites. Storing "pool/a" twice makes the
    // second INSERT fail; its savepoint is rolled back, the first row stays, and "Datasets" tells
    // detail::fail whose schema goes into "%1".
    detail::write(path, "Failed to store dataset info. Table shema %1", "Datasets",
                  [&](detail::data_base_t& db) {
                      CSqliteStatement statement(db.GetConnection(),
                                                 "INSERT INTO Datasets (dataset, mount_point, compression, "
                                                 "deduplication) VALUES (?, ?, ?, ?);");
                      statement.Bind(dataset.dataset, 1);
                      statement.Bind(dataset.mountPoint, 2);
                      statement.Bind(dataset.compression, 3);
                      statement.Bind(dataset.isDeduplication, 4);
                      statement.Execute();
                  });
    trace.ok();
}

void UpdateDataset(const SDatasetInfo& dataset, const std::string& path) {
    logging::trace_t trace(service::tpx_section(), "Database: update dataset");
    // With nullptr for the table no schema is read on failure, which fits a failure line without
    // "%1".
    detail::write(path, "Failed to update dataset info.", nullptr, [&](detail::data_base_t& db) {
        CSqliteStatement statement(
            db.GetConnection(),
            "UPDATE Datasets SET mount_point=?, compression=?, deduplication=? WHERE dataset=?;");
        // Parameters follow the place of the question marks in the SQL, so the name, which stands
        // in the WHERE clause, comes last as 4, not first as in StoreDataset.
        statement.Bind(dataset.mountPoint, 1);
        statement.Bind(dataset.compression, 2);
        statement.Bind(dataset.isDeduplication, 3);
        statement.Bind(dataset.dataset, 4);
        statement.Execute();
    });
    trace.ok();
}

void DeleteDataset(const std::string& dataset, const std::string& path) {
    logging::trace_t trace(service::tpx_section(), "Database: delete dataset");
    // Deleting a name that is not stored matches no row and still commits as a success.
    detail::write(path, "Failed to delete dataset info. Table shema %1", "Datasets",
                  [&](detail::data_base_t& db) {
                      CSqliteStatement statement(db.GetConnection(), "DELETE FROM Datasets WHERE dataset=?;");
                      statement.Bind(dataset, 1);
                      statement.Execute();
                  });
    trace.ok();
}

boost::optional<SDatasetInfo> LoadDataset(const std::string& dataset, const std::string& path) {
    logging::trace_t trace(service::tpx_section(),
                           format_message("Database: load dataset: dataset %1", dataset));
    auto found = detail::read(path, "Failed to load dataset info.", [&](detail::data_base_t& db) {
        boost::optional<SDatasetInfo> result;
        CSqliteStatement statement(
            db.GetConnection(),
            "SELECT dataset, mount_point, compression, deduplication FROM Datasets WHERE dataset=?;");
        statement.Bind(dataset, 1);
        // The lambda runs only for a row that was found, so without a match result stays empty.
        // The primary key allows one match at most, so no row can replace an earlier one.
        statement.ReadRows(kDatasetColumns,
                           [&](const CSqliteStatement& row) { result = dataset_from_row(row); });
        return result;
    });
    trace.ok();
    return found;
}

std::vector<SDatasetInfo> LoadDatasets(const std::string& path) {
    logging::trace_t trace(service::tpx_section(), "Database: load dataset");
    auto found = detail::read(path, "Failed to load dataset list.", [&](detail::data_base_t& db) {
        std::vector<SDatasetInfo> result;
        // Without ORDER BY the SQL promises no order; a caller that needs a sorted list has to
        // sort it.
        CSqliteStatement statement(db.GetConnection(),
                                   "SELECT dataset, mount_point, compression, deduplication FROM Datasets;");
        statement.ReadRows(kDatasetColumns,
                           [&](const CSqliteStatement& row) { result.push_back(dataset_from_row(row)); });
        return result;
    });
    trace.ok();
    return found;
}

bool IsDatasetExist(const std::string& dataset, const std::string& path) {
    logging::trace_t trace(service::tpx_section(),
                           format_message("Database: check if dataset exists: dataset %1", dataset));
    const bool exists =
        detail::read(path, "Failed to check dataset existance.", [&](detail::data_base_t& db) {
            int64_t count = 0;
            CSqliteStatement statement(db.GetConnection(), "SELECT count(*) FROM Datasets WHERE dataset=?;");
            statement.Bind(dataset, 1);
            // count(*) gives one row even when nothing matches, so count is set to 0 or, the name
            // being unique, to 1. The comparison is SQLite's default for text, which is
            // case-sensitive: "pool/A" does not find "pool/a".
            statement.ReadRows({column_type_t::kInteger},
                               [&](const CSqliteStatement& row) { count = row.GetInt64(0); });
            return count > 0;
        });
    trace.ok();
    return exists;
}

}  // namespace database
