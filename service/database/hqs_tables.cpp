/*
 * Stores the central server's certificates and endpoints in three tables without keys. The public
 * endpoint functions only choose SQL and texts; write_endpoint and load_endpoints do the work for
 * both endpoint tables, and create_table makes the tables of both kinds. Changes run in a
 * savepoint through detail::write, while loads and table creation use detail::read. Rows are
 * copied into records before the connection closes. Stores append, so a caller that wants a single
 * current row has to empty the table first.
 */
#include "service/database/hqs_tables.h"

#include "CommonLib/logging/trace.h"
#include "service/database/detail/table_operation.h"
#include "service/sqlitelib/sqlite_statement.h"
#include "service/tpx_section.h"

namespace database {
namespace {

using sqlitelib::column_type_t;
using sqlitelib::CSqliteStatement;

// Used both to write and to parse the timestamp column, so changing it would make stored rows
// unreadable. Its fields run from year to second with leading zeros, which makes text order equal
// time order: "09:59:59" sorts before "10:00:00", while "9:59:59" would sort after it.
// LoadLastCertificate depends on this.
const char* const kTimeFormat = "%Y-%m-%d %H:%M:%S";

// The two type lists follow the column order of the SELECTs below, and the row functions read by
// the same positions.
const std::vector<column_type_t> kCertificateColumns = {column_type_t::kText, column_type_t::kText,
                                                        column_type_t::kText};
const std::vector<column_type_t> kEndpointColumns = {column_type_t::kText, column_type_t::kInteger};

// The text was cut to whole seconds when stored, so a loaded timestamp can be slightly earlier
// than the one given to StoreCertificate.
SHqsCertificate certificate_from_row(const CSqliteStatement& row) {
    const std::string timestamp = row.GetText(2);
    return SHqsCertificate(row.GetText(0), row.GetText(1), util::CDateTime::Parse(timestamp, kTimeFormat));
}

// SQLite returns 64-bit integers; the cast loses nothing for rows written by this code, which
// binds an int32_t port.
SHqsEndpoint endpoint_from_row(const CSqliteStatement& row) {
    return SHqsEndpoint(row.GetText(0), static_cast<int32_t>(row.GetInt64(1)));
}

void create_table(const std::string& path, const std::string& trace_text, const char* failure,
                  const std::vector<const char*>& statements) {
    logging::trace_t trace(service::tpx_section(), trace_text);
    detail::read(path, failure, [&](detail::data_base_t& db) {
        // The statements run one by one without a common transaction. If the second fails, the
        // table made by the first stays, and a repeated call is harmless because the statements
        // carry IF NOT EXISTS.
        for (const char* sql : statements) {
            detail::execute(db, sql);
        }
        return true;
    });
    trace.ok();
}

// A write without values or with an endpoint's two.
void write_endpoint(const std::string& path, const char* trace_text, const char* failure, const char* table,
                    const char* sql, const SHqsEndpoint* endpoint) {
    logging::trace_t trace(service::tpx_section(), trace_text);
    detail::write(path, failure, table, [&](detail::data_base_t& db) {
        CSqliteStatement statement(db.GetConnection(), sql);
        // The pointer must agree with the SQL: the two INSERTs have two question marks and pass an
        // endpoint, the two DELETEs have none and pass nullptr. The endpoint is only read during
        // the call, so a pointer to the caller's reference is enough.
        if (endpoint) {
            statement.Bind(endpoint->host, 1);
            statement.Bind(endpoint->port, 2);
        }
        statement.Execute();
    });
    trace.ok();
}

// An empty table gives an empty vector, not an error. Equal endpoints stored twice come back
// twice, as neither table has a unique column.
std::vector<SHqsEndpoint> load_endpoints(const std::string& path, const char* trace_text, const char* failure,
                                         const char* sql) {
    logging::trace_t trace(service::tpx_section(), trace_text);
    auto found = detail::read(path, failure, [&](detail::data_base_t& db) {
        std::vector<SHqsEndpoint> result;
        CSqliteStatement statement(db.GetConnection(), sql);
        statement.ReadRows(kEndpointColumns,
                           [&](const CSqliteStatement& row) { result.push_back(endpoint_from_row(row)); });
        return result;
    });
    trace.ok();
    return found;
}

}  // namespace

void CreateCertificatesTable(const std::string& path) {
    create_table(
        path, format_message("Init certs table in database: %1", path), "Failed to create certs table.",
        {"CREATE TABLE IF NOT EXISTS HqsCerts (cert_bytes TEXT NOT NULL, key_bytes TEXT, timestamp DATETIME "
         "NOT NULL);"});
}

void StoreCertificate(const SHqsCertificate& certificate, const std::string& path) {
    logging::trace_t trace(service::tpx_section(), "Database: store certs");
    // The schema text added to a failure holds column definitions only, so neither the certificate
    // nor its key gets into the message that way.
    detail::write(path, "Failed to store certs. Table shema %1", "HqsCerts", [&](detail::data_base_t& db) {
        CSqliteStatement statement(
            db.GetConnection(), "INSERT INTO HqsCerts (cert_bytes, key_bytes, timestamp) VALUES (?, ?, ?);");
        // The key is bound exactly as the record holds it; no sealing or other conversion happens
        // at this level.
        statement.Bind(certificate.certBytes, 1);
        statement.Bind(certificate.keyBytes, 2);
        statement.Bind(certificate.timestamp.ToString(kTimeFormat), 3);
        statement.Execute();
    });
    trace.ok();
}

void DeleteCertificates(const std::string& path) {
    logging::trace_t trace(service::tpx_section(), "Database: delete certs");
    // Emptying an already empty table succeeds as well.
    detail::write(path, "Failed to delete certs. Table shema %1", "HqsCerts",
                  [&](detail::data_base_t& db) { detail::execute(db, "DELETE FROM HqsCerts;"); });
    trace.ok();
}

std::vector<SHqsCertificate> LoadCertificates(const std::string& path) {
    logging::trace_t trace(service::tpx_section(), "Database: load certs list");
    auto found = detail::read(path, "Failed to load certs list.", [&](detail::data_base_t& db) {
        std::vector<SHqsCertificate> result;
        CSqliteStatement statement(db.GetConnection(),
                                   "SELECT cert_bytes, key_bytes, timestamp FROM HqsCerts;");
        statement.ReadRows(kCertificateColumns,
                           [&](const CSqliteStatement& row) { result.push_back(certificate_from_row(row)); });
        return result;
    });
    trace.ok();
    return found;
}

boost::optional<SHqsCertificate> LoadLastCertificate(const std::string& path) {
    logging::trace_t trace(service::tpx_section(), "Database: load last cert");
    auto found = detail::read(path, "Failed to load last cert.", [&](detail::data_base_t& db) {
        boost::optional<SHqsCertificate> result;
        // The inner SELECT finds the greatest text, which kTimeFormat makes the latest time, and
        // the outer one returns the rows that carry it. Over an empty table max gives NULL, which
        // equals nothing, so no row comes back.
        CSqliteStatement statement(
            db.GetConnection(),
            "SELECT cert_bytes, key_bytes, timestamp FROM HqsCerts WHERE timestamp = (SELECT "
            "max(timestamp) FROM HqsCerts);");
        // Two certificates stored within the same second share the maximum, and the lambda then
        // runs twice. Each row replaces result, so the one read last is returned.
        statement.ReadRows(kCertificateColumns,
                           [&](const CSqliteStatement& row) { result = certificate_from_row(row); });
        return result;
    });
    trace.ok();
    return found;
}

void replace_certificate_keys(const std::vector<std::pair<std::string, std::string>>& keys,
                              const std::string& path) {
    logging::trace_t trace(service::tpx_section(), "Database: replace certs keys");
    detail::write(path, "Failed to replace certs keys. Table shema %1", "HqsCerts",
                  [&](detail::data_base_t& db) {
                      // The replaced texts are overwritten in the file, whatever SQLite was built with.
                      detail::execute(db, "PRAGMA secure_delete = ON;");
                      // Pairs are applied in order, and later ones see what earlier ones wrote:
                      // with (A, B) and then (B, C), a row holding A ends up with C. Rows that
                      // share a key text change together, and a pair that matches nothing is no
                      // error. If one UPDATE fails, the savepoint takes back the earlier ones too,
                      // so old and new keys are never left mixed.
                      for (const auto& key : keys) {
                          CSqliteStatement statement(
                              db.GetConnection(), "UPDATE HqsCerts SET key_bytes = ? WHERE key_bytes = ?;");
                          statement.Bind(key.second, 1);
                          statement.Bind(key.first, 2);
                          statement.Execute();
                      }
                  });
    trace.ok();
}

void CreateHqsEndpointsTables(const std::string& path) {
    create_table(
        path, format_message("Init endpoints table in database: %1", path),
        "Failed to create enpoints table.",
        {"CREATE TABLE IF NOT EXISTS HqsEndpoints (host TEXT NOT NULL, port INTEGER NOT NULL);",
         "CREATE TABLE IF NOT EXISTS HqsCachedEndpoint (host TEXT NOT NULL, port INTEGER NOT NULL);"});
}

// Adds a row without looking for an equal one, so a list to be replaced needs DeleteHqsEndpoints
// first.
void StoreHqsEndpoint(const SHqsEndpoint& endpoint, const std::string& path) {
    write_endpoint(path, "Database: store HQS endpoint", "Failed to store endpoint. Table shema %1",
                   "HqsEndpoints", "INSERT INTO HqsEndpoints (host, port) VALUES (?, ?);", &endpoint);
}

void DeleteHqsEndpoints(const std::string& path) {
    write_endpoint(path, "Database: delete endpoints", "Failed to delete endpoints. Table shema %1",
                   "HqsEndpoints", "DELETE FROM HqsEndpoints;", nullptr);
}

std::vector<SHqsEndpoint> LoadHqsEndpoints(const std::string& path) {
    return load_endpoints(path, "Database: load endpoints list", "Failed to load endpoints list.",
                          "SELECT host, port FROM HqsEndpoints;");
}

// Does not replace the endpoint cached before: without DeleteCachedHqsEndpoints first, a second
// call leaves two rows. Those are two transactions, so a failure between them leaves the cache
// empty.
void CacheHqsEndpoint(const SHqsEndpoint& endpoint, const std::string& path) {
    write_endpoint(path, "Database: cache HQS endpoint", "Failed to cache enpoint. Table shema %1",
                   "HqsCachedEndpoint", "INSERT INTO HqsCachedEndpoint (host, port) VALUES (?, ?);",
                   &endpoint);
}

void DeleteCachedHqsEndpoints(const std::string& path) {
    write_endpoint(path, "Database: delete cached endpoints",
                   "Failed to delete cached endpoints. Table shema %1", "HqsCachedEndpoint",
                   "DELETE FROM HqsCachedEndpoint;", nullptr);
}

// Returns a vector although the cache is meant for one endpoint, because the table itself does not
// limit the number of rows; callers must also expect none.
std::vector<SHqsEndpoint> LoadCachedHqsEndpoints(const std::string& path) {
    return load_endpoints(path, "Database: load cached endpoints list",
                          "Failed to load cached endpoints list.",
                          "SELECT host, port FROM HqsCachedEndpoint;");
}

}  // namespace database
