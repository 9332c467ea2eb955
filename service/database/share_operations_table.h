// The table ShareOperations: the share operations that have begun and not yet ended, one row per
// share (share_operation_t), keyed by the share's name. An operation writes its row before its
// first step and deletes it after its last; the service's start finds in it what a killed
// process left half done. A row that the start cannot read goes to the table
// ShareOperationsSetAside, with the reason, for the operator. Every function opens its own
// connection to the database file at `path` (created with its folders when missing), writes
// inside one savepoint transaction and adds its failure line to whatever it throws; a failure to
// open the file passes without it. Values are bound, never put in the SQL. Traces go to the
// section "tpx". Any thread may call them.
//
//   const int64_t row = database::store_share_operation(operation, path);   // before the first step
//   database::delete_share_operation(operation.dataset, path);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CommonLib/text/date_time.h"

namespace database {

struct share_operation_t {
    std::string operation;        // "CreateShare", "UpdateShare", "RestoreFromSnapshot", ...
    std::string dataset;          // the share; the key
    std::string zfs_dataset;      // the ZFS dataset it works on
    std::string old_mount_point;  // where the share's export was at the start ("" for none)
    std::string new_mount_point;  // where it is to be at the end ("" for none)
    std::string host;             // the export's client hosts, joined with ","
    std::string made;             // the dataset or clone the operation makes, "" for none
    std::string arguments;        // the call's arguments, for its completion (an MTL argument text)
    util::CDateTime started_time;
    int64_t row = 0;  // the row's SQLite rowid, as stored or loaded
};

// A row that does not read as a share_operation_t (a started_time that does not parse, ...).
struct unread_share_operation_t {
    int64_t row = 0;
    std::string dataset;    // as stored, as far as it reads
    std::string operation;  // as stored, as far as it reads
    std::string reason;     // why it does not read
};

// CREATE TABLE IF NOT EXISTS of ShareOperations and ShareOperationsSetAside: a database made
// before the tables existed gets them at the next start; an existing table stays as it is.
void create_share_operations_table(const std::string& path);
// Inserts the row, or replaces the row of the same share: calls on one share run one after the
// other, so a row left there is that of an earlier call that could not delete it. Returns the
// new row's rowid.
int64_t store_share_operation(const share_operation_t& operation, const std::string& path);
// No such row changes nothing.
void delete_share_operation(const std::string& dataset, const std::string& path);
// The same by rowid.
void delete_share_operation_row(int64_t row, const std::string& path);
// In the order they were stored, each with its rowid. A row that does not read is left out, and
// named in `unread` when given; the others are read all the same.
std::vector<share_operation_t> load_share_operations(const std::string& path,
                                                     std::vector<unread_share_operation_t>* unread = nullptr);
// Moves the row `row` of ShareOperations, its values as stored, into ShareOperationsSetAside with
// `reason` and the time now: kept for the operator, out of the way of the starts and the calls
// (the next call on the share would replace it). No such row changes nothing.
void set_aside_share_operation(int64_t row, const std::string& reason, const std::string& path);

}  // namespace database
