// The tables of the central server's connection parameters: HqsCerts (client certificates with
// their keys and the time each was stored), HqsEndpoints (where the server can be reached) and
// HqsCachedEndpoint (the endpoint last connected to). None has a key: stores append a row,
// deletes empty the table, loads return the rows in the order they were stored. Every function
// opens its own connection to the database file at `path` (created 0600 with its folders when
// missing), runs under a trace on "tpx", writes inside one savepoint transaction and adds its
// failure line to whatever it throws; a failure to open the file passes without it. Values are
// bound, never put in the SQL; the key is logged nowhere. Any thread may call them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <boost/optional.hpp>

#include "service/database/hqs_certificate.h"
#include "service/database/hqs_endpoint.h"

namespace database {

// CREATE TABLE IF NOT EXISTS: an existing table stays as it is.
void CreateCertificatesTable(const std::string& path);
void StoreCertificate(const SHqsCertificate& certificate, const std::string& path);
void DeleteCertificates(const std::string& path);
std::vector<SHqsCertificate> LoadCertificates(const std::string& path);
// The one with the latest timestamp; of several with it the one stored last. Empty for an empty
// table.
boost::optional<SHqsCertificate> LoadLastCertificate(const std::string& path);

// Gives every row whose key_bytes is the first text of a pair the second one instead, in one
// transaction whose freed space SQLite overwrites with zeros (secure_delete), so that the old
// texts are nowhere in the file. Trace "Database: replace certs keys"; failure "Failed to replace
// certs keys. Table shema %1".
void replace_certificate_keys(const std::vector<std::pair<std::string, std::string>>& keys,
                              const std::string& path);

// HqsEndpoints, then HqsCachedEndpoint (not tried when the first fails).
void CreateHqsEndpointsTables(const std::string& path);
void StoreHqsEndpoint(const SHqsEndpoint& endpoint, const std::string& path);
void DeleteHqsEndpoints(const std::string& path);
std::vector<SHqsEndpoint> LoadHqsEndpoints(const std::string& path);
void CacheHqsEndpoint(const SHqsEndpoint& endpoint, const std::string& path);
void DeleteCachedHqsEndpoints(const std::string& path);
std::vector<SHqsEndpoint> LoadCachedHqsEndpoints(const std::string& path);

}  // namespace database
