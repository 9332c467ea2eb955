// The table Session: one row per session (SSessionInfo), numbered by the table in the order of
// insertion (numbers never reused); a listing continues after a number. A row gets every
// column when stored and afterwards only its completion state, failure text, byte counts and
// modified time. Every function opens its own connection to the database file at `path`
// (created with its folders when missing), writes inside one savepoint transaction and adds its
// failure line to whatever it throws; a failure to open the file passes without it. Values are
// bound, never put in the SQL. Any thread may call them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "service/database/session_info.h"

namespace database {

// CREATE TABLE IF NOT EXISTS: an existing table stays as it is.
void CreateSessionTable(const std::string& path);
// Inserts the row and, once committed, sets session.seqNumber to the table's number; a failure
// leaves it as it was.
void StoreSession(SSessionInfo& session, const std::string& path);
// Sets session.modifiedTime to now (whole seconds, kept also when the write fails), then writes
// completed, succeeded, error message, byte counts and modified time of row session.seqNumber.
void UpdateSession(SSessionInfo& session, const std::string& path);
void DeleteSession(const SSessionInfo& session, const std::string& path);
bool IsSessionExist(uint64_t seqNumber, const std::string& path);
// By start time, then modified time.
std::vector<SSessionInfo> LoadAllSessions(const std::string& path);
// The sessions of `sourceDataset` numbered above `seqNumber`.
std::vector<SSessionInfo> LoadSessions(const std::string& sourceDataset, uint64_t seqNumber,
                                       const std::string& path);
// The same, of the type stored as exactly `sessionType` ("Send", not "send").
std::vector<SSessionInfo> LoadSessionsByType(const std::string& sourceDataset, uint64_t seqNumber,
                                             const std::string& sessionType, const std::string& path);
// Empty when no row matches.
boost::optional<SSessionInfo> LoadSession(uint64_t seqNumber, const std::string& path);

}  // namespace database
